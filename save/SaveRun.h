#pragma once
// One save, into a new folder or a new ZIP archive (SaveState().CompressOutput), of carved items or
// of a volume reader's items: the worker and the state its page shows.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "app/RunControl.h"
#include "platform/Dialogs.h"

namespace ornavel {

class CLogicalDisk;

class CSaveRun {
 public:
  // The page handles the worker's messages by calling OnMessage on its own thread. With a volume
  // reader (quick and advanced scans) the reader writes the items; otherwise they are carved.
  CSaveRun(IMessageSink& page, IPrompter& prompter, CLogicalDisk* volume = nullptr);
  CSaveRun(const CSaveRun&) = delete;
  CSaveRun& operator=(const CSaveRun&) = delete;
  ~CSaveRun();  // waits for the worker, which may still finish its current item after a stop

  // Logs the selection and the page banner, names the save from the time and starts the worker,
  // which saves into SaveState().DestinationPath / "Ornavel HH.MM.SS", or into the archive
  // "Ornavel HH.MM.SS.zip" there (after removing the staging folders a crash may have left).
  void Start(const std::tm& now);

  // Page side.
  void OnMessage(uint32_t message, uint64_t wParam, uint64_t lParam);
  void Tick();
  void Pause();
  void Resume();
  void Stop();  // asks whether to stop; a confirmed stop ends the save as aborted at once
  void Wait();

  bool Finished() const { return Finished_; }
  // The worker has returned; it sends nothing more.
  bool WorkerDone() const { return Done_; }
  bool Aborted() const { return Aborted_; }
  int Percent() const { return Percent_; }
  uint64_t ItemsSaved() const { return Items; }
  const std::string& RemainingText() const { return Remaining; }
  // The new folder, or the archive of a compressed save.
  const std::filesystem::path& TargetFolder() const { return Target; }

 private:
  void Work();
  // Both return false when the save ended on an error the user has been shown.
  bool SaveToFolderThread();
  bool SaveToArchiveThread();
  void Finish(bool aborted);

  IMessageSink& Page;
  IPrompter& Prompter;
  CLogicalDisk* Volume;
  std::thread Worker;
  std::filesystem::path Target;
  bool Compress = false;
  std::atomic<bool> Finished_{false};
  std::atomic<bool> Done_{false};
  bool Aborted_ = false;
  CRunControl Control;
  uint64_t SelectedSnapshot = 0;
  uint64_t SavedSnapshot = 0;
  int Percent_ = 0;
  uint64_t Items = 0;
  std::string Remaining = "preparing...";
};

}  // namespace ornavel
