#include "app/SaveRun.h"

#include <sys/stat.h>

#include <cerrno>

#include "log/ActivityLog.h"
#include "save/CarvedSave.h"
#include "save/VolumeSave.h"

namespace ornavel {

CSaveRun::CSaveRun(CRecovery& recovery, IMessageSink& page, IPrompter& prompter)
    : CWorkerRun(prompter), Recovery(recovery), Page(page) {}

CSaveRun::~CSaveRun() {
  Wait();
}

SSaveContext CSaveRun::Context() {
  return {Recovery.Save, Gate(), &Page, Prompter, Recovery.Log};
}

void CSaveRun::Start(const std::tm& now) {
  SSaveState& state = Recovery.Save;
  LogSelection(state, Recovery.Log);
  state.RenameAll = state.SkipAllExisting = state.SkipAllTooLong = 0;
  state.Outcome = {};
  Recovery.Log.Append(PageBanner("File Saving Page"));
  Compress = state.CompressOutput;
  Target = std::filesystem::path(state.DestinationPath) /
           (Compress ? SaveArchiveName(now) : SaveFolderName(now));
  StartWorker([this] { Work(); });
}

void CSaveRun::Work() {
  const bool completed = Compress ? SaveToArchiveThread() : SaveToFolderThread();
  // A stop confirmed meanwhile has ended the save already; the page ignores this one then.
  if (!Finished_) Page.Send(SSaveDone{!completed});
  Done_ = true;
}

bool CSaveRun::SaveToFolderThread() {
  // A save in the same second writes into the same folder; any other failure ends the save.
  if (mkdir(Target.c_str(), 0755) != 0 && errno != EEXIST) {
    ShowSaveError(Prompter, errno);
    return false;
  }
  if (Recovery.Reader)
    return SaveToFolder(*Recovery.Reader, Recovery.Tree.Root(), Context(), Target) == 1;
  if (!Recovery.Source) return false;
  return SaveCarvedItems(Recovery.Tree.Root(), *Recovery.Source, Context(), Target);
}

bool CSaveRun::SaveToArchiveThread() {
  // A save in the same second replaces the archive of the same name.
  if (Recovery.Reader)
    return SaveToArchive(*Recovery.Reader, Recovery.Tree.Root(), Context(), Target) == 1;
  if (!Recovery.Source) return false;
  return SaveCarvedItemsToArchive(Recovery.Tree.Root(), *Recovery.Source, Context(), Target);
}

void CSaveRun::OnMessage(const CWorkerMessage& message) {
  if (std::holds_alternative<SSaveProgress>(message)) {
    SelectedSnapshot = Recovery.Save.BytesSelected;
    SavedSnapshot = Recovery.Save.BytesSaved;
    Percent_ = SavePercent(SavedSnapshot, SelectedSnapshot);
  } else if (const auto* count = std::get_if<SSaveCount>(&message)) {
    Items = count->Items;
  } else if (const auto* done = std::get_if<SSaveDone>(&message)) {
    Finish(done->Aborted);
  }
}

void CSaveRun::Finish(bool aborted) {
  // One outcome: the worker's end may arrive after a stop was confirmed.
  if (Finished_) return;
  if (aborted) Recovery.Log.Append("Saving process Aborted.\n");
  Finished_ = true;
  Aborted_ = aborted;
  StopClock();
  if (aborted) {
    Prompter.Show("Saving process Aborted.", "Information", EIcon::Information, EButtons::Ok);
    return;
  }
  // The worker has returned: its counts are final.
  const SRunOutcome outcome = Outcome();
  const std::string line = OutcomeLine("Saving process", outcome);
  if (!outcome.IsWhole()) Recovery.Log.Append(line + "\n");
  Prompter.Show(line, "Information", EIcon::Information, EButtons::Ok);
}

SRunOutcome CSaveRun::Outcome() const {
  SRunOutcome outcome;
  if (UserStopped)
    outcome.Add(EOutcome::Stopped, "stopped by the user");
  else if (Aborted_)
    outcome.Add(EOutcome::Failed, "the save ended on an error");
  std::error_code ec;
  if (!std::filesystem::exists(Target, ec))
    outcome.Add(EOutcome::Failed,
                Target.string() + (Compress ? " could not be completed and was removed"
                                            : " could not be created"));
  outcome.Merge(Recovery.Save.Outcome.RunOutcome());
  return outcome;
}

bool CSaveRun::Progress(uint64_t& total, uint64_t& done) const {
  total = SelectedSnapshot;
  done = SavedSnapshot;
  return total != 0 && done != 0;
}

void CSaveRun::Stop() {
  if (!Running() || Finished_) return;
  ConfirmStop([this] {
    UserStopped = true;
    Finish(true);  // before the worker goes on, so it reports no completion of its own
  });
}

}  // namespace ornavel
