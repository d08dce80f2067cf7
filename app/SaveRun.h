// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One save, into a new folder or a new ZIP archive (the recovery's CompressOutput), of carved
// items or of a volume reader's items: the worker and the state its page shows.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/Recovery.h"
#include "app/WorkerRun.h"
#include "platform/OutputFiles.h"
#include "platform/RunOutcome.h"

namespace ornavel {

class CSaveRun : public CWorkerRun {
 public:
  // With a volume reader (Recover Deleted and Recover Formatted) the reader copies the items;
  // otherwise they are carved from the recovery's Source.
  CSaveRun(CRecovery& recovery, IMessageSink& page, IPrompter& prompter);
  ~CSaveRun() override;  // waits for the worker, which may still finish its current item

  // Logs the selection and the page banner, names the save from the time and starts the worker,
  // which saves into a new folder DestinationPath / "Ornavel HH.MM.SS" (or "Ornavel HH.MM.SS
  // (2)" when that name is taken), or into a new archive "Ornavel HH.MM.SS.zip" there. A
  // destination on the source is refused first, and the worker then ends at once. The state's
  // Outcome tells item by item how it went.
  void Start(const std::tm& now);

  void OnMessage(const CWorkerMessage& message) override;
  void Stop() override;  // asks whether to stop; a confirmed stop ends the save as aborted at once

  bool Finished() const { return Finished_; }
  // The worker has returned; it sends nothing more.
  bool WorkerDone() const { return Done_; }
  // Stopped by the user, or ended on an error the user was shown.
  bool Aborted() const { return Aborted_; }
  // How the save ended, once it has: stopped, failed (nothing kept, or ended on an error), or
  // incomplete with the state's counts of items not in the output whole.
  SRunOutcome Outcome() const;
  // The save's one end text, once it has ended: after Stop "Saving process Aborted."; a save that
  // ended on an error "The save failed: <why>", naming a full destination as such and the item
  // left out; otherwise how many files went where and why any item is not there whole. Each
  // item not in the output whole follows on a line of its own.
  std::string EndText() const;
  uint64_t ItemsSaved() const { return Items; }
  bool Compressed() const { return Compress; }
  // The new folder, or the archive of a compressed save (its name is final once the worker is
  // done: a name taken meanwhile moves it to the next free one).
  std::filesystem::path TargetFolder() const {
    std::lock_guard lock(TargetMutex);
    return Target;
  }

 private:
  bool CanPause() const override { return !Finished_; }
  bool Progress(uint64_t& total, uint64_t& done) const override;
  void Work();
  // Both return false when the save ended on an error the user has been shown.
  bool SaveToFolderThread();
  bool SaveToArchiveThread();
  void Finish(bool aborted);
  SSaveContext Context();

  CRecovery& Recovery;
  IMessageSink& Page;
  COutputFolder Destination;  // the folder the user chose
  COutputFolder Made;         // the new folder of a save into a folder
  std::string ArchiveName;
  mutable std::mutex TargetMutex;
  std::filesystem::path Target;
  bool Compress = false;
  std::atomic<bool> Finished_{false};
  std::atomic<bool> Done_{false};
  bool Aborted_ = false;
  bool UserStopped = false;
  uint64_t SelectedSnapshot = 0;
  uint64_t SavedSnapshot = 0;
  uint64_t Items = 0;
};

}  // namespace ornavel
