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
#include <thread>

#include "app/RunControl.h"
#include "platform/Dialogs.h"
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

class CCreateDiskImage {
 public:
  enum class EResult { Running, Completed, Aborted, Failed };

  // Copies totalSectors of sectorSize bytes from source (opened for reading by the caller, who
  // closes it) into imagePath. The page handles the worker's messages by calling OnMessage on its
  // own thread.
  CCreateDiskImage(const CStorageMedia& source, uint64_t totalSectors, uint32_t sectorSize,
                   std::filesystem::path imagePath, IMessageSink& page, IPrompter& prompter);
  CCreateDiskImage(const CCreateDiskImage&) = delete;
  CCreateDiskImage& operator=(const CCreateDiskImage&) = delete;
  ~CCreateDiskImage();  // waits for the worker

  // Creates the image file (replacing one of that name) and starts the worker; false, with the
  // system's message shown, when the file cannot be created.
  bool Start();

  // Page side.
  void OnMessage(uint32_t message, uint64_t wParam, uint64_t lParam);
  void Tick();
  void Pause();
  void Resume();
  void Stop();  // asks whether to stop; Yes ends the copy and deletes the image file
  void Wait();

  bool WorkerDone() const { return Done_; }
  EResult Result() const { return Result_; }
  int Percent() const { return Percent_; }
  uint64_t CurrentSector() const { return Current; }
  uint64_t TotalSectors() const { return Total; }
  const std::string& RemainingText() const { return Remaining; }

  // How long an I/O device error (1117) holds the copy before the next sector is read.
  std::chrono::milliseconds DeviceErrorPause{1000};

 private:
  void Work();
  bool CopySectors(uint8_t* buffer, uint64_t sector, uint32_t count);
  bool ReadTolerantly(uint8_t* buffer, uint64_t sector, uint32_t count);
  bool WriteOut(const uint8_t* buffer, uint64_t sector, uint32_t count);
  void ShowSystemError(uint32_t code);
  void ShowProgress(uint64_t sector);

  const CStorageMedia& Source;
  const uint64_t Total;
  const uint32_t SectorSize;
  const std::filesystem::path ImagePath;
  IMessageSink& Page;
  IPrompter& Prompter;
  int ImageFd = -1;
  std::thread Worker;
  std::atomic<bool> Done_{false};
  std::atomic<bool> UserStopped{false};
  std::atomic<EResult> Result_{EResult::Running};
  std::atomic<int> Percent_{0};
  std::atomic<uint64_t> Current{0};
  CRunControl Control;
  std::string Remaining = "preparing...";
};

}  // namespace ornavel
