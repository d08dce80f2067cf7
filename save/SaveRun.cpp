/*
 * Runs one save on a worker thread and keeps the progress its page shows. Start fixes the mode and
 * target, then launches Work, which saves to a folder or an archive and reports by messages. The
 * page passes these to OnMessage, which updates the counters Tick estimates from. Finished_ marks
 * the end as the page knows it, reached by message or by a confirmed Stop, while Done_ follows
 * once the worker has cleaned up. An object serves one save, since neither flag is reset.
 */
#include "save/SaveRun.h"

#include <sys/stat.h>

#include "app/Messages.h"
#include "app/RemainingTime.h"
#include "fs/LogicalDisk.h"
#include "log/ActivityLog.h"
#include "save/ArchiveSave.h"
#include "save/CarvedSave.h"
#include "save/SaveState.h"
#include "save/ZipArchive.h"

namespace ornavel {

CSaveRun::CSaveRun(IMessageSink& page, IPrompter& prompter, CLogicalDisk* volume)
    : Page(page), Prompter(prompter), Volume(volume) {}

// Joins before the members go, since Work uses them and destroying a joinable thread would
// terminate the program.
CSaveRun::~CSaveRun() {
  Wait();
}

void CSaveRun::Wait() {
  if (Worker.joinable()) Worker.join();
}

void CSaveRun::Start(const std::tm& now) {
  SSaveState& state = SaveState();
  LogSelection();
  Control.Start();
  // The shared state outlives a save, so the last one's "for all" answers must not carry over.
  state.RenameAll = state.SkipAllExisting = state.SkipAllTooLong = 0;
  ActivityLog().Append(PageBanner("File Saving Page"));
  Compress = state.CompressOutput;
  if (Compress) {
    RemoveStagingFolders();
    Target = std::filesystem::path(state.DestinationPath) / SaveArchiveName(now);
  } else {
    Target = std::filesystem::path(state.DestinationPath) / SaveFolderName(now);
  }
  // Comes last, because the worker reads Compress and Target without a lock.
  Worker = std::thread(&CSaveRun::Work, this);
}

void CSaveRun::Work() {
  const bool completed = Compress ? SaveToArchiveThread() : SaveToFolderThread();
  // After a confirmed stop Finish has already run, so a second log line and a done message are
  // held back.
  if (!Finished_) {
    if (!completed) ActivityLog().Append("Saving process Aborted.\n");
    Page.Send(MSG_SAVE_DONE, completed ? 0 : 1, 0);
  }
  if (Compress) {
    ArchiveWriter().Close();  // already closed by the save; a no-op then
    RemoveStagingFolders();
  }
  Done_ = true;
}

bool CSaveRun::SaveToFolderThread() {
  mkdir(Target.c_str(), 0755);  // a save in the same second writes into the same folder
  if (Volume) return Volume->SaveToFolder(Page, Prompter, Target) == 1;
  return SaveCarvedItems(Page, Prompter, Target);
}

bool CSaveRun::SaveToArchiveThread() {
  // A save in the same second replaces the archive of the same name.
  if (Volume) return Volume->SaveToArchive(Page, Prompter, Target) == 1;
  return SaveCarvedItemsToArchive(Page, Prompter, Target);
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
  Control.StopClock();
  Prompter.Show(aborted ? "Saving process Aborted." : "Saving process completed.", "Information",
                EIcon::Information, EButtons::Ok);
}

void CSaveRun::Tick() {
  // No estimate is made until some bytes are saved; the earlier text stays.
  if (!Control.Tick() || SelectedSnapshot == 0 || SavedSnapshot == 0) return;
  if (auto text = RemainingTimeText(SelectedSnapshot, SavedSnapshot, Control.ElapsedSeconds()))
    Remaining = *text;
}

void CSaveRun::Pause() {
  if (!Finished_) Control.Pause();
}

void CSaveRun::Resume() {
  Control.Resume();
}

void CSaveRun::Stop() {
  if (!Control.Running() || Finished_) return;
  Control.ConfirmStop(Prompter, [this] {
    ActivityLog().Append("Saving process Aborted.\n");
    Finish(true);  // before the worker goes on, so it reports no completion of its own
  });
}

}  // namespace ornavel
