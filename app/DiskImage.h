// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Disk image creation: a copy of a drive or volume into an image file, so a failing medium is
// read as little as possible and scanned from the copy. The copy keeps a rescue map beside the
// image (NAME.map, storage/RescueMap.h) and goes as GNU ddrescue does: the easy areas first,
// skipping ahead past errors, then the edges of each bad area sector by sector (trim), the rest
// of it (scrape), and retries; a stopped, killed or failed copy is continued from its map.
// Unreadable sectors are stored as zeros; unless the image is exact, sector 0 of the copy carries
// the sector count (at 432) and the sector size (at 444).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/WorkerRun.h"
#include "log/ActivityLog.h"
#include "platform/Dialogs.h"
#include "platform/OutputFiles.h"
#include "platform/RunOutcome.h"
#include "storage/RescueMap.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// The reads of the copying passes, as ddrescue's default cluster.
inline constexpr uint32_t kImageClusterBytes = 64 << 10;
inline constexpr size_t kImageCountAt = 432;       // u64: sectors copied
inline constexpr size_t kImageSectorSizeAt = 444;  // u16: bytes per sector

// "Ornavel Image File, <weekday>, DD-MM-YYYY, HH.MM.SS", the name first offered for an image.
std::string DefaultImageFileName(const std::tm& now);

// Asks whether to go on when the folder's free space is below bytes; true to go on.
bool ImageFitsOrUserAgrees(const std::filesystem::path& folder, uint64_t bytes,
                           IPrompter& prompter);

struct SImageOptions {
  uint32_t Retries = 0;     // passes over the bad sectors after scraping
  bool Reverse = false;     // the copying, scraping and first retry passes go backwards
  bool Exact = false;       // bit for bit: no header in sector 0
  std::string CommandLine;  // for the map's heading
};

// What a rescuer watches, taken from the map as the copy goes.
struct SRescueProgress {
  uint64_t Rescued = 0;
  uint64_t NonTried = 0;
  uint64_t Pending = 0;  // non-trimmed and non-scraped
  uint64_t BadBytes = 0;
  size_t BadAreas = 0;
  uint64_t CurrentRate = 0;  // bytes a second over the last seconds
  uint64_t AverageRate = 0;
  uint32_t SinceGoodRead = 0;  // seconds
  EPhase Phase = EPhase::Copying;
  uint32_t Pass = 1;
  bool Backwards = false;
};

// "rescued 1.2 MB, bad 3 areas 1.5 kB, non-tried 400 MB, 2.0 MB/s (avg 1.8 MB/s), last read
// 0 s ago, trimming pass 1 forwards"
std::string RescueProgressText(const SRescueProgress& progress);

class CCreateDiskImage : public CWorkerRun {
 public:
  enum class EResult { Running, Completed, Aborted, Failed };

  // Copies totalSectors of sectorSize bytes from source (opened for reading by the caller, who
  // closes it) into imagePath. The page handles the worker's messages by calling OnMessage on its
  // own thread.
  CCreateDiskImage(const CStorageMedia& source, uint64_t totalSectors, uint32_t sectorSize,
                   std::filesystem::path imagePath, IMessageSink& page, IPrompter& prompter,
                   SImageOptions options = {});
  ~CCreateDiskImage() override;  // waits for the worker

  // Starts the image file and the worker; false, with the message shown, when the file cannot
  // be created or the map beside it cannot be continued (damaged, or made of another source).
  // The copy is written as "<name>.partial" with "<name>.map" beside it, and the image gets its
  // name only when every pass is done (replacing a file of that name, which the caller has asked
  // about). An existing map is continued: its image ("<name>.partial", or "<name>" itself when
  // ddrescue made it or the copy was finished) is written in place. A copy that fails, is killed
  // or is stopped keeps the partial image and the map (KeptPath), unless the user answers No to
  // keeping it.
  bool Start();
  // Whether Start continues the map found beside the image: one with areas left to read, or with
  // bad sectors when retries are asked for. A finished map is no copy to continue: a new copy
  // replaces it (and the image, when the user agrees).
  static bool Resumes(const std::filesystem::path& imagePath, uint32_t retries);

  void OnMessage(const CWorkerMessage& message) override;
  // Asks whether to stop, then whether to keep the partial image; No deletes image and map.
  void Stop() override;

  bool WorkerDone() const { return Done_; }
  EResult Result() const { return Result_; }
  // Where the copy is once the worker is done: the image, the partial copy, or empty.
  const std::filesystem::path& KeptPath() const { return Kept; }
  uint64_t CurrentSector() const { return Current; }
  uint64_t TotalSectors() const { return Total; }
  // Sectors that could not be read so far (stored as zeros).
  uint64_t BadSectors() const;
  SRescueProgress Rescue() const;
  // The map's blocks as they are now, for the page's strip.
  std::vector<CRescueMap::SBlock> MapBlocks() const;
  // How the copy ended, once the worker has: incomplete names the unreadable sectors.
  SRunOutcome Outcome() const;

  // Where the end line goes, when set before Start.
  CActivityLog* Log = nullptr;

  // How long an I/O device error (1117) holds the copy before the next sector is read.
  std::chrono::milliseconds DeviceErrorPause{1000};
  // How often the map is written while the copy goes on (and always at its end).
  std::chrono::milliseconds MapInterval{2000};

 private:
  enum class ERead { Good, Bad, Hard, Stopped };

  bool CanPause() const override { return !Done_; }
  bool Progress(uint64_t& total, uint64_t& done) const override;
  bool OpenResumed(const std::filesystem::path& mapPath, std::string& why);
  bool OpenNew();
  void Work();
  // The passes; each false when the copy is to end (stopped, lost source, failed write).
  bool CopyPass(uint32_t pass, bool backwards, int kind);
  bool Trim();
  bool SectorPass(ERescue status, bool backwards);
  // One read of [pos, pos + size), its bytes written to the image when good, the map marked.
  ERead ReadArea(uint64_t pos, uint64_t size, ERescue failed);
  bool WriteOut(const uint8_t* buffer, uint64_t pos, uint64_t size);
  bool SaveMap(bool now);
  void SetPhase(EPhase phase, uint32_t pass, bool backwards);
  // Shows the system's text for code and records it, with what was being done, as the failure.
  void ShowSystemError(uint32_t code, const std::string& during);
  void ShowFailure(const std::string& text);
  void DeleteCopy();
  // "N sectors could not be read and are zeros in the image: 300-301, 590"
  std::string UnreadableText() const;
  uint64_t Bytes() const { return Total * SectorSize; }

  const CStorageMedia& Source;
  const uint64_t Total;
  const uint32_t SectorSize;
  const std::filesystem::path ImagePath;
  IMessageSink& Page;
  SImageOptions Options;
  COutputFolder ImageFolder;
  int ImageFd = -1;
  std::string WorkingName;  // the image's entry while it is written
  std::filesystem::path MapPath;
  std::filesystem::path Kept;
  std::atomic<bool> Done_{false};
  std::atomic<bool> UserStopped{false};
  std::atomic<bool> KeepStopped{true};
  std::atomic<EResult> Result_{EResult::Running};
  std::atomic<uint64_t> Current{0};
  // The map and the figures shown from it, shared with the page.
  mutable std::mutex MapMutex;
  CRescueMap Map;
  bool Backwards = false;
  uint64_t ReadBytesTotal = 0;
  std::chrono::steady_clock::time_point StartedAt, LastGoodAt, MapSavedAt, RateAt;
  uint64_t RateBytes = 0, CurrentRate = 0;
  // Worker only until Done_.
  uint8_t* Buffer = nullptr;
  uint64_t Skip = 0;
  std::string Failure;
};

}  // namespace ornavel
