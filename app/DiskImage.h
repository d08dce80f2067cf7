// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Disk image creation: a sector-by-sector copy of a drive or volume into an image file, so a
// failing medium is read once and scanned from the copy. Unreadable sectors are stored as zeros;
// sector 0 of the copy carries the sector count (at 432) and the sector size (at 444).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/WorkerRun.h"
#include "log/ActivityLog.h"
#include "platform/Dialogs.h"
#include "platform/OutputFiles.h"
#include "platform/RunOutcome.h"
#include "storage/StorageMedia.h"

namespace ornavel {

inline constexpr uint32_t kImageChunkSectors = 256;
inline constexpr size_t kImageCountAt = 432;       // u64: sectors copied
inline constexpr size_t kImageSectorSizeAt = 444;  // u16: bytes per sector

// "Ornavel Image File, <weekday>, DD-MM-YYYY, HH.MM.SS", the name first offered for an image.
std::string DefaultImageFileName(const std::tm& now);

// Asks whether to go on when the folder's free space is below bytes; true to go on.
bool ImageFitsOrUserAgrees(const std::filesystem::path& folder, uint64_t bytes,
                           IPrompter& prompter);

class CCreateDiskImage : public CWorkerRun {
 public:
  enum class EResult { Running, Completed, Aborted, Failed };

  // Copies totalSectors of sectorSize bytes from source (opened for reading by the caller, who
  // closes it) into imagePath. The page handles the worker's messages by calling OnMessage on its
  // own thread.
  CCreateDiskImage(const CStorageMedia& source, uint64_t totalSectors, uint32_t sectorSize,
                   std::filesystem::path imagePath, IMessageSink& page, IPrompter& prompter);
  ~CCreateDiskImage() override;  // waits for the worker

  // Starts the image file and the worker; false, with the system's message shown, when the file
  // cannot be created. The image gets its name only when the copy is complete (replacing a file
  // of that name, which the caller has asked about); a copy that fails keeps what was read as
  // "<name>.partial" (KeptPath), one that is stopped keeps nothing.
  bool Start();

  void OnMessage(const CWorkerMessage& message) override;
  void Stop() override;  // asks whether to stop; Yes ends the copy and deletes the image file

  bool WorkerDone() const { return Done_; }
  EResult Result() const { return Result_; }
  // Where the copy is once the worker is done: the image, the partial copy, or empty.
  const std::filesystem::path& KeptPath() const { return Kept; }
  uint64_t CurrentSector() const { return Current; }
  uint64_t TotalSectors() const { return Total; }
  // Sectors that could not be read so far (stored as zeros).
  uint64_t BadSectors() const { return Bad; }
  // How the copy ended, once the worker has: incomplete names the unreadable sectors.
  SRunOutcome Outcome() const;

  // Where the end line goes, when set before Start.
  CActivityLog* Log = nullptr;

  // How long an I/O device error (1117) holds the copy before the next sector is read.
  std::chrono::milliseconds DeviceErrorPause{1000};

 private:
  bool CanPause() const override { return !Done_; }
  bool Progress(uint64_t& total, uint64_t& done) const override;
  void Work();
  bool CopySectors(uint8_t* buffer, uint64_t sector, uint32_t count);
  bool ReadTolerantly(uint8_t* buffer, uint64_t sector, uint32_t count);
  bool WriteOut(const uint8_t* buffer, uint64_t sector, uint32_t count);
  // Shows the system's text for code and records it, with what was being done, as the failure.
  void ShowSystemError(uint32_t code, const std::string& during);
  void ShowProgress(uint64_t sector);
  // "N sectors could not be read and are zeros in the image: 300-301, 590"
  std::string UnreadableText() const;

  const CStorageMedia& Source;
  const uint64_t Total;
  const uint32_t SectorSize;
  const std::filesystem::path ImagePath;
  IMessageSink& Page;
  COutputFolder ImageFolder;
  COutputFile Image;
  std::filesystem::path Kept;
  std::atomic<bool> Done_{false};
  std::atomic<bool> UserStopped{false};
  std::atomic<EResult> Result_{EResult::Running};
  std::atomic<uint64_t> Current{0};
  std::atomic<uint64_t> Bad{0};
  // Worker only until Done_.
  CSectorRuns Unreadable;
  std::string Failure;
};

}  // namespace ornavel
