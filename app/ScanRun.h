#pragma once
// One scan run: the worker that scans and the state its progress page shows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/RunControl.h"
#include "platform/Dialogs.h"
#include "scan/ScannerSet.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// Scan modes, as carried from page to page.
inline constexpr int kModeQuick = 0;
inline constexpr int kModeAdvanced = 1;
inline constexpr int kModeDrive = 2;  // exhaustive, of a drive or volume
inline constexpr int kModeImage = 3;  // exhaustive, of a disk image file

inline constexpr uint32_t kBlockSectors = 63;
inline constexpr uint64_t kPreviewLimit = 0x3FFFFF;

// Where the volume readers plug in: the quick (mode 0) or advanced (mode 1) scan of the prepared
// reader, including its tree filters. Sends MSG_SCAN_PROGRESS to the page.
class IVolumeScan {
 public:
  virtual ~IVolumeScan() = default;
  virtual void Run(int mode, IMessageSink& page) = 0;
};

class CScanRun {
 public:
  // The page handles the worker's messages by calling OnMessage on its own thread.
  CScanRun(int mode, std::string driveName, IMessageSink& page, IPrompter& prompter,
           IVolumeScan* volume = nullptr);
  CScanRun(const CScanRun&) = delete;
  CScanRun& operator=(const CScanRun&) = delete;
  ~CScanRun();  // waits for the worker

  // An exhaustive scan reads this already opened source instead of opening the drive by name.
  void UseSource(std::unique_ptr<CPhysicalDisk> source) { OpenedSource = std::move(source); }
  // The scanners an exhaustive scan offers each sector to; the run empties them when it ends.
  void UseScanners(CScannerSet& scanners) { Scanners = &scanners; }

  // Writes the page banner and starts the worker.
  void Start();

  // Page side.
  void OnMessage(uint32_t message, uint64_t wParam, uint64_t lParam);
  void Tick();  // the one-second timer: counts elapsed time while running
  void Pause();
  void Resume();
  // Asks whether to stop (while a worker runs); otherwise writes the completion texts.
  void Stop();
  // The worker has ended (the page closes about a second later).
  bool WorkerEnded() const { return Ended; }
  void Wait();

  int Mode() const { return Mode_; }
  uint64_t TotalUnits() const { return Total; }
  uint64_t CurrentUnits() const { return Current; }
  int Percent() const { return Percent_; }
  uint64_t FoundCount() const { return Found; }
  bool Running() const { return Control.Running(); }
  bool HasWorker() const { return WorkerSet; }
  uint32_t ElapsedSeconds() const { return Control.ElapsedSeconds(); }
  const std::string& RemainingText() const { return Remaining; }

 private:
  void Work();
  void ScanSectors();
  void ExamineSector(uint64_t sector, const uint8_t* bytes, uint32_t sectorSize);
  void RecordItem(const SFoundItem& item);

  const int Mode_;
  const std::string DriveName;
  IMessageSink& Page;
  IPrompter& Prompter;
  IVolumeScan* Volume;
  std::unique_ptr<CPhysicalDisk> OpenedSource;
  CScannerSet* Scanners = nullptr;

  std::thread Worker;
  std::atomic<bool> WorkerSet{false};  // cleared by a confirmed stop of an exhaustive scan
  std::atomic<bool> Ended{false};
  std::atomic<uint64_t> Total{0};
  std::atomic<uint64_t> Current{0};
  std::atomic<int> Percent_{0};
  std::atomic<uint64_t> Found{0};
  uint64_t SkipUntil = 0;  // worker only

  CRunControl Control;
  std::string Remaining = "preparing...";
};

}  // namespace ornavel
