#include "save/SaveRun.h"

#include <sys/stat.h>

#include "app/Messages.h"
#include "app/RemainingTime.h"
#include "app/RunGate.h"
#include "log/ActivityLog.h"
#include "save/CarvedSave.h"
#include "save/SaveState.h"

namespace ornavel {

CSaveRun::CSaveRun(IMessageSink& page, IPrompter& prompter) : Page(page), Prompter(prompter) {}

CSaveRun::~CSaveRun() {
  Wait();
}

void CSaveRun::Wait() {
  if (Worker.joinable()) Worker.join();
}

void CSaveRun::Start(const std::tm& now) {
  SSaveState& state = SaveState();
  LogSelection();
  RunGate().Continue();
  RunGate().KeepRunning = 1;
  state.RenameAll = state.SkipAllExisting = state.SkipAllTooLong = 0;
  ActivityLog().Append(PageBanner("File Saving Page"));
  Target = std::filesystem::path(state.DestinationPath) / SaveFolderName(now);
  TimerOn = true;
  Worker = std::thread(&CSaveRun::Work, this);
}

void CSaveRun::Work() {
  mkdir(Target.c_str(), 0755);  // a save in the same second writes into the same folder
  SaveCarvedItems(Page, Prompter, Target);
  if (!Finished_) Page.Send(MSG_SAVE_DONE, 0, 0);
  Done_ = true;
}

void CSaveRun::OnMessage(uint32_t message, uint64_t wParam, uint64_t) {
  switch (message) {
    case MSG_SAVE_BYTES:
      SelectedSnapshot = SaveState().BytesSelected;
      SavedSnapshot = SaveState().BytesSaved;
      Percent_ = SavePercent(SavedSnapshot, SelectedSnapshot);
      break;
    case MSG_SAVE_COUNT:
      Items = wParam;
      break;
    case MSG_SAVE_DONE:
      Finish(wParam == 1);
      break;
    default:
      break;
  }
}

void CSaveRun::Finish(bool aborted) {
  Finished_ = true;
  Aborted_ = aborted;
  TimerOn = false;
  Prompter.Show(aborted ? "Saving process Aborted." : "Saving process completed.", "Information",
                EIcon::Information, EButtons::Ok);
}

void CSaveRun::Tick() {
  if (!TimerOn) return;
  ++Elapsed;
  if (SelectedSnapshot == 0 || SavedSnapshot == 0) return;
  if (auto text = RemainingTimeText(SelectedSnapshot, SavedSnapshot, Elapsed)) Remaining = *text;
}

void CSaveRun::Pause() {
  if (!Running || Finished_) return;
  TimerOn = false;
  RunGate().Halt();
  Running = false;
}

void CSaveRun::Resume() {
  if (Running) return;
  TimerOn = true;
  RunGate().Continue();
  Running = true;
}

void CSaveRun::Stop() {
  if (!Running || Finished_) return;
  TimerOn = false;
  RunGate().Halt();
  const EAnswer answer = Prompter.Show("Do you want to stop the current process?", "Confirmation",
                                       EIcon::Question, EButtons::YesNo);
  if (answer == EAnswer::Yes) {
    RunGate().KeepRunning = 0;
    ActivityLog().Append("Saving process Aborted.\n");
    Finish(true);  // before the worker goes on, so it reports no completion of its own
  } else {
    TimerOn = true;
  }
  RunGate().Continue();
}

}  // namespace ornavel
