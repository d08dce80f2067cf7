#include "app/ScanRun.h"

#include <cstdio>

#include "app/Messages.h"
#include "app/RemainingTime.h"
#include "app/RunGate.h"
#include "log/ActivityLog.h"
#include "platform/SystemError.h"
#include "scan/ScannerSet.h"
#include "storage/BlockReader.h"
#include "storage/StorageMedia.h"
#include "tree/CarvedTree.h"

namespace ornavel {
namespace {

// Reads go ahead this many blocks at a time; a failing read is retried for its block alone.
constexpr uint32_t kReadAheadBlocks = 16;

// The first sector at which the whole percentage passes shown.
uint64_t NextPercentAt(int shown, uint64_t total) {
  return ((static_cast<uint64_t>(shown) + 1) * total + 99) / 100;
}

}  // namespace

CScanRun::CScanRun(int mode, std::string driveName, IMessageSink& page, IPrompter& prompter,
                   IVolumeScan* volume)
    : Mode_(mode),
      DriveName(std::move(driveName)),
      Page(page),
      Prompter(prompter),
      Volume(volume) {}

CScanRun::~CScanRun() {
  Wait();
}

void CScanRun::Wait() {
  if (Worker.joinable()) Worker.join();
}

void CScanRun::Start() {
  Control.Start();
  ActivityLog().Append(PageBanner("File Processing Page"));
  WorkerSet = true;
  Worker = std::thread(&CScanRun::Work, this);
}

void CScanRun::Work() {
  ReplaceCurrentSource();
  if (Mode_ == kModeQuick || Mode_ == kModeAdvanced) {
    if (Volume) Volume->Run(Mode_, Page);
    // Reported before the end is marked: a page that sees the end stops handling messages.
    if (WorkerSet) Page.Send(MSG_SCAN_DONE, 0, 0);
    Ended = true;
    return;
  }
  ScanSectors();
  Ended = true;
}

void CScanRun::ScanSectors() {
  std::unique_ptr<CPhysicalDisk> disk = std::move(OpenedSource);
  bool opened = disk != nullptr;
  if (!disk) {
    disk = std::make_unique<CPhysicalDisk>();
    opened = disk->Open(DriveName, Mode_);
  }
  const uint32_t openError = GetLastSystemError();
  ReplaceCurrentSource(std::move(disk));
  uint64_t size = 0;
  if (!opened) {
    std::string text;
    FormatSystemError(text, openError);
    Prompter.Show("Unable to open " + DriveName + ": " + text, "Error", EIcon::Error, EButtons::Ok);
  }
  if (!opened || !(Mode_ == kModeDrive ? CurrentSource->GetDeviceSize(size)
                                       : CurrentSource->GetImageFileSize(size))) {
    ReplaceCurrentSource();
    if (Scanners) Scanners->Clear();
    return;
  }

  NewFoundRoot();
  const uint32_t ss = CurrentSource->BytesPerSector;
  const uint64_t total = size / ss;
  Total = total;
  CBlockReader reader(*CurrentSource, total, kBlockSectors * kReadAheadBlocks);
  SkipUntil = 0;
  uint64_t nextPercentAt = NextPercentAt(0, total);
  CRunGate& gate = RunGate();

  for (uint64_t g = 0; g < total && gate.Check();) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kBlockSectors, total - g));
    const uint8_t* block = reader.Read(g, n);
    if (!block) {
      const uint32_t error = GetLastSystemError();
      if ((error == kErrorAccessDenied || error == kErrorDeviceGone) && CurrentSource) {
        ReplaceCurrentSource();
        gate.KeepRunning = 0;
        Prompter.Show("Drive disconnected, please reconnect the drive.", "Error", EIcon::Error,
                      EButtons::Ok);
        break;
      }
      g += n;  // a bad stretch: skip the block
      Current += n;
      continue;
    }
    for (uint32_t i = 0; i < n && gate.Check(); ++i) {
      // Only this thread writes Current; the page just reads it.
      const uint64_t sector = Current.load(std::memory_order_relaxed);
      if (sector >= nextPercentAt) {
        const auto percent = static_cast<int>(sector * 100 / total);
        Percent_.store(percent, std::memory_order_relaxed);
        nextPercentAt = NextPercentAt(percent, total);
      }
      if (sector >= SkipUntil) ExamineSector(sector, block + size_t{i} * ss, ss);
      Current.store(sector + 1, std::memory_order_relaxed);
    }
    g += n;
  }
  FinishCarvedTree();
  if (Scanners) Scanners->Clear();
}

void CScanRun::ExamineSector(uint64_t sector, const uint8_t* bytes, uint32_t sectorSize) {
  if (!Scanners) return;
  if (auto item = OfferSector(*Scanners, *CurrentSource, sector, std::span(bytes, sectorSize)))
    RecordItem(*item);
}

void CScanRun::RecordItem(const SFoundItem& item) {
  const uint64_t sizeInSectors = item.Size / CurrentSource->BytesPerSector;
  // Files inside these are not looked for; every other type may hold files inside files.
  if (item.SkipsItsLength && sizeInSectors > 2) SkipUntil = item.StartSector + sizeInSectors - 2;
  Page.Send(MSG_SCAN_FOUND, ++Found, 0);

  uint64_t number = 0;
  CNode* group = AddCarvedItem(item.Extension, item.StartSector, item.Size, number);
  if (item.Preview.Size >= 1 && item.Preview.Size <= kPreviewLimit) {
    ++Found;  // shown with the next main item
    AddItem(group, "file_RAW#" + std::to_string(number) + "." + item.Preview.Extension,
            item.Preview.Sector, item.Preview.Size, item.Preview.Offset);
  }
}

void CScanRun::OnMessage(uint32_t message, uint64_t wParam, uint64_t lParam) {
  switch (message) {
    case MSG_SCAN_PROGRESS:
      Current = wParam;
      Total = lParam;
      Percent_ = lParam ? static_cast<int>(static_cast<double>(wParam) / lParam * 100.0) : 0;
      break;
    case MSG_SCAN_DONE:
      RunGate().KeepRunning = 0;
      WorkerSet = false;
      Stop();
      break;
    default:
      break;
  }
}

void CScanRun::Tick() {
  if (!Control.Tick()) return;
  if (auto text = RemainingTimeText(Total, Current, Control.ElapsedSeconds())) Remaining = *text;
}

void CScanRun::Pause() {
  if (WorkerSet) Control.Pause();
}

void CScanRun::Resume() {
  Control.Resume();
}

void CScanRun::Stop() {
  if (!Control.Running()) return;  // Stop is disabled and cancel ignored while paused
  if (!WorkerSet) {
    if (Mode_ != kModeImage) {
      Remaining = "0 seconds...";
      ActivityLog().Append("Scanning process completed.\n");
    }
    return;
  }
  Control.ConfirmStop(Prompter, [this] {
    // A volume reader's run still reports its end, which writes the completion line.
    if (Mode_ == kModeDrive || Mode_ == kModeImage) WorkerSet = false;
    if (Mode_ != kModeImage) {
      ActivityLog().Append(FormatText("Scanning process Aborted at %d %%", Percent_.load()));
    }
  });
}

}  // namespace ornavel
