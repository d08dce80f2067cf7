// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SaveRun.h"

#include <cerrno>
#include <cstring>

#include "log/ActivityLog.h"
#include "platform/SourceGuard.h"
#include "save/CarvedSave.h"
#include "save/VolumeSave.h"
#include "scan/PhotoFacts.h"

namespace ornavel {

CSaveRun::CSaveRun(CRecovery& recovery, IMessageSink& page, IPrompter& prompter)
    : CWorkerRun(prompter), Recovery(recovery), Page(page) {}

CSaveRun::~CSaveRun() {
  // The worker uses members of this class, so it must have returned before they are destroyed;
  // waiting in the base destructor would be too late.
  Wait();
}

SSaveContext CSaveRun::Context() {
  return {Recovery.Save,
          Gate(),
          &Page,
          Prompter,
          Recovery.Log,
          [](const CStorageMedia& source, const CNode& item) -> int64_t {
            // A photo without readable facts yields 0 as its time.
            const std::optional<SPhotoFacts> facts = ReadPhotoFacts(source, item);
            return facts ? facts->TakenAt : 0;
          }};
}

void CSaveRun::Start(const std::tm& now) {
  SSaveState& state = Recovery.Save;
  LogSelection(state, Recovery.Log);
  // Blanket answers given during an earlier save must not decide for this one.
  state.RenameAll = state.SkipAllExisting = state.SkipAllTooLong = 0;
  state.Outcome = {};
  Recovery.Log.Append(PageBanner("File Saving Page"));
  Compress = state.CompressOutput;
  const std::filesystem::path destination = state.DestinationPath;
  Target = destination / (Compress ? SaveArchiveName(now) : SaveFolderName(now));
  // Made here, before the worker, so the name the pages show is the one written. Every save
  // gets a folder of its own: one that exists (a save in the same second, or a name planted by
  // someone else) is never written into.
  std::string refusal =
      CSourceGuard(Recovery.SourceName).Refusal(destination, "The destination folder");
  // A refused destination is not even opened, and err stays 0 so that the refusal's own text is
  // not replaced below by an open error.
  int err = refusal.empty() ? Destination.Open(destination) : 0;
  if (refusal.empty() && err == 0) {
    if (Compress) {
      // For an archive only the name is settled here; the worker writes it, and
      // SaveToArchiveThread then copies ArchiveName back into Target.
      ArchiveName = Target.filename().string();
    } else if ((err = Made.MakeFresh(Destination, Target.filename().string())) == 0) {
      Target = destination / Made.MadeName();
    }
  }
  if (refusal.empty() && err != 0)
    refusal =
        "The destination folder " + destination.string() + " cannot be used: " + std::strerror(err);
  if (!refusal.empty()) {
    Recovery.Log.Append(refusal + "\n");
    Prompter.Show(refusal, "Error", EIcon::Error, EButtons::Ok);
    state.Outcome.Notes.push_back(refusal);
    // An empty Target marks the refusal: Work skips the save because of it, and EndText picks its
    // wording by it.
    Target.clear();
  }
  // Started even after a refusal, so that the page gets its SSaveDone by the usual path.
  StartWorker([this] { Work(); }, "Saving to " + destination.string(), &Recovery.Log);
}

void CSaveRun::Work() {
  const bool completed =
      !Target.empty() && (Compress ? SaveToArchiveThread() : SaveToFolderThread());
  // A stop confirmed meanwhile has ended the save already; the page ignores this one then.
  if (!Finished_) Page.Send(SSaveDone{!completed});
  // Set after the last Send, since WorkerDone promises that no message follows.
  Done_ = true;
}

bool CSaveRun::SaveToFolderThread() {
  // Volume readers take precedence over Source. The reader is looked up item by item, so one save
  // can hold items of several partitions. With neither readers nor a source the save fails.
  if (!Recovery.Readers().empty())
    return SaveToFolder([this](const CNode& item) { return Recovery.ReaderOf(item); },
                        Recovery.Tree.Root(), Context(), Made) == 1;
  if (!Recovery.Source) return false;
  return SaveCarvedItems(Recovery.Tree.Root(), *Recovery.Source, Context(), Made);
}

bool CSaveRun::SaveToArchiveThread() {
  bool saved = false;
  if (!Recovery.Readers().empty())
    saved = SaveToArchive([this](const CNode& item) { return Recovery.ReaderOf(item); },
                          Recovery.Tree.Root(), Context(), Destination, ArchiveName) == 1;
  else if (Recovery.Source)
    saved = SaveCarvedItemsToArchive(Recovery.Tree.Root(), *Recovery.Source, Context(), Destination,
                                     ArchiveName);
  // The page may be asking for TargetFolder at this moment, so the path is replaced under the
  // lock. Only the file name can change; the parent folder stays.
  std::lock_guard lock(TargetMutex);
  Target = Target.parent_path() / ArchiveName;
  return saved;
}

void CSaveRun::OnMessage(const CWorkerMessage& message) {
  if (std::holds_alternative<SSaveProgress>(message)) {
    // Both figures are copied when the message arrives, so that Percent_ and Progress work from
    // the same pair until the next one.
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
  Finished_ = true;
  Aborted_ = aborted;
  StopClock();
  // After a stop the worker may still be writing; otherwise it has returned and its counts are
  // final.
  const std::string text = EndText();
  // The log and the dialog take the first line only; the notes on single items follow it in
  // EndText.
  const std::string headline = text.substr(0, text.find('\n'));
  // UserStopped is tested first so that Outcome, which reads counts the worker may still be
  // changing, is not called after a stop.
  if (UserStopped || !Outcome().IsWhole()) Recovery.Log.Append(headline + "\n");
  const bool failed = !UserStopped && Outcome().Kind == EOutcome::Failed;
  Prompter.Show(headline, failed ? "Error" : "Information",
                failed ? EIcon::Error : EIcon::Information, EButtons::Ok);
}

std::string CSaveRun::EndText() const {
  // Has to come before the state is read: after a stop the worker may still be adding notes and
  // counts.
  if (UserStopped) return "Saving process Aborted.";
  const SSaveOutcome& items = Recovery.Save.Outcome;
  const SRunOutcome outcome = Outcome();
  const auto files = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
  const std::string where = TargetFolder().string();
  std::string text;
  if (outcome.Kind == EOutcome::Failed) {
    text = "The save failed: ";
    if (items.EndError != 0) {
      text += IsDestinationFull(items.EndError) ? "the destination is full (" : "a write failed (";
      text += std::string(std::strerror(items.EndError)) + ")";
      // The item being written when it ended is the last one noted.
      if (!items.Notes.empty()) {
        const std::string& last = items.Notes.back();
        // Cuts the note at its last ": not saved", so "a.jpg: not saved" leaves "a.jpg". A note
        // without those words is kept whole, as rfind then returns npos.
        text += "; left out: " + last.substr(0, last.rfind(": not saved"));
      }
    } else if (TargetFolder().empty() && !items.Notes.empty()) {
      return text + items.Notes.front() + ".";  // the destination was refused; nothing else ran
    } else {
      const std::vector<std::string>& reasons = outcome.Reasons;
      for (size_t k = 0; k < reasons.size(); ++k)
        text += (k ? "; " : "") + reasons[k];
    }
    text += ".";
    // With an error code, exists does not throw; a lookup that fails counts as a missing target.
    std::error_code ec;
    if (items.EndError != 0 && !std::filesystem::exists(TargetFolder(), ec))
      text += " Nothing was kept: " + where + " was removed.";
    else if (items.FilesWritten() > 0 && std::filesystem::exists(TargetFolder(), ec))
      text += " " + files(items.FilesWritten()) + " saved to " + where + " before it ended.";
  } else {
    text = outcome.IsWhole() ? "Saving process completed. " : "Saving process incomplete. ";
    text += "Saved " + files(items.FilesWritten()) + " to " + where + ".";
    for (const std::string& reason : outcome.Reasons)
      text += " " + reason + ".";
  }
  for (const std::string& note : items.Notes)
    text += "\n" + note;
  return text;
}

SRunOutcome CSaveRun::Outcome() const {
  SRunOutcome outcome;
  // Stop ends the save through Finish(true), which sets Aborted_ as well, so the user's stop is
  // tested first or it would count as a failure.
  if (UserStopped)
    outcome.Add(EOutcome::Stopped, "stopped by the user");
  else if (Aborted_)
    outcome.Add(EOutcome::Failed, "the save ended on an error");
  std::error_code ec;
  // Asks the disk and not the worker. After a refusal Target is empty, and an empty path does not
  // exist, so that case is added as failed too.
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
  // Until something is selected and something saved there is no pace to extrapolate from.
  return total != 0 && done != 0;
}

void CSaveRun::Stop() {
  if (!Running() || Finished_) return;
  ConfirmStop([this] {
    // Set before Finish, which picks its text and icon by it; the other way round the stop would
    // be shown as a failed save.
    UserStopped = true;
    Finish(true);  // before the worker goes on, so it reports no completion of its own
  });
}

}  // namespace ornavel
