#include "app/ScanRun.h"

#include <cstdio>

#include "app/FreeSpace.h"
#include "app/RecoverySource.h"
#include "log/ActivityLog.h"
#include "platform/SystemError.h"
#include "scan/ScannerSet.h"
#include "storage/BlockReader.h"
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

CScanRun::CScanRun(CRecovery& recovery, IMessageSink& page, IPrompter& prompter,
                   IVolumeScan* volume)
    : CWorkerRun(prompter),
      Recovery(recovery),
      Page(page),
      Volume(volume),
      ImageSource(recovery.SourceKind == ESourceKind::ImageFile) {}

CScanRun::~CScanRun() {
  Wait();
}

void CScanRun::Start() {
  Recovery.Log.Append(PageBanner("File Processing Page"));
  WorkerSet = true;
  StartWorker([this] { Work(); });
}

bool CScanRun::Progress(uint64_t& total, uint64_t& done) const {
  total = Total;
  done = Current;
  return true;
}

void CScanRun::Work() {
  if (ReadsFileSystem(Recovery.Mode)) {
    if (Volume) Volume->Run(Recovery.Mode, Recovery.Tree, Page, Gate());
    // Reported before the end is marked: a page that sees the end stops handling messages.
    if (WorkerSet) Page.Send(SScanDone{});
    Ended = true;
    return;
  }
  ScanSectors();
  Ended = true;
}

void CScanRun::ScanSectors() {
  bool opened = Recovery.Source != nullptr;
  if (!opened) {
    Recovery.Source = std::make_unique<CPhysicalDisk>();
    opened = OpenRecoverySource(Recovery, *Recovery.Source);
  }
  const uint32_t openError = GetLastSystemError();
  uint64_t size = 0;
  if (!opened) {
    std::string text;
    FormatSystemError(text, openError);
    Prompter.Show("Unable to open " + Recovery.SourceName + ": " + text, "Error", EIcon::Error,
                  EButtons::Ok);
  }
  CPhysicalDisk& source = *Recovery.Source;
  if (!opened || !(Recovery.SourceKind == ESourceKind::Device ? source.GetDeviceSize(size)
                                                              : source.GetImageFileSize(size))) {
    Recovery.Source.reset();
    Recovery.Scanners.Clear();
    return;
  }

  Recovery.Tree.Reset(NewCarvedRoot());
  const uint32_t ss = source.BytesPerSector;
  const uint64_t total = size / ss;
  Total = total;
  CBlockReader reader(source, total, kBlockSectors * kReadAheadBlocks);
  SkipUntil = 0;
  uint64_t nextPercentAt = NextPercentAt(0, total);
  CRunGate& gate = Gate();
  bool sourceGone = false;
  // Limited to free space: the stretches between its extents are passed over unread.
  const CSectorExtents* area = PrepareScanArea(Recovery, total, Prompter);

  for (uint64_t g = 0; g < total && gate.Check();) {
    if (area && !area->Contains(g)) {
      g = std::min(area->NextFrom(g), total);
      Current.store(g, std::memory_order_relaxed);
      continue;
    }
    auto n = static_cast<uint32_t>(std::min<uint64_t>(kBlockSectors, total - g));
    if (area) n = static_cast<uint32_t>(std::min<uint64_t>(n, area->RunEnd(g) - g));
    const uint8_t* block = reader.Read(g, n);
    if (!block) {
      const uint32_t error = GetLastSystemError();
      if (error == kErrorAccessDenied || error == kErrorDeviceGone) {
        gate.KeepRunning = 0;
        sourceGone = true;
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
  FinishCarvedTree(Recovery.Tree.Root());
  Recovery.Scanners.Clear();
  // Nothing can be saved from a source that went away; the page asks for it again.
  if (sourceGone) Recovery.Source.reset();
}

void CScanRun::ExamineSector(uint64_t sector, const uint8_t* bytes, uint32_t sectorSize) {
  if (auto item =
          OfferSector(Recovery.Scanners, *Recovery.Source, sector, std::span(bytes, sectorSize)))
    RecordItem(*item);
}

void CScanRun::RecordItem(const SFoundItem& item) {
  const uint64_t sizeInSectors = item.Size / Recovery.Source->BytesPerSector;
  // Files inside these are not looked for; every other type may hold files inside files.
  if (item.SkipsItsLength && sizeInSectors > 2) SkipUntil = item.StartSector + sizeInSectors - 2;
  Page.Send(SScanFound{++Found});

  uint64_t number = 0;
  CNode* group = AddCarvedItem(Recovery.Tree.Root(), item.Extension, item.StartSector, item.Size,
                               number, item.End);
  if (item.Preview.Size >= 1 && item.Preview.Size <= kPreviewLimit) {
    ++Found;  // shown with the next main item
    // The raw file's own structure gives a preview's place and length.
    AddItem(group, "file_RAW#" + std::to_string(number) + "." + item.Preview.Extension,
            item.Preview.Sector, item.Preview.Size, item.Preview.Offset)
        ->End = EItemEnd::Complete;
  }
}

void CScanRun::OnMessage(const CWorkerMessage& message) {
  if (const auto* progress = std::get_if<SScanProgress>(&message)) {
    Current = progress->Done;
    Total = progress->Total;
    Percent_ = progress->Total ? static_cast<int>(static_cast<double>(progress->Done) /
                                                  static_cast<double>(progress->Total) * 100.0)
                               : 0;
  } else if (std::holds_alternative<SScanDone>(message)) {
    Gate().KeepRunning = 0;
    WorkerSet = false;
    Stop();
  }
}

void CScanRun::Stop() {
  if (!Running()) return;  // Stop is disabled and cancel ignored while paused
  const bool quiet = !ReadsFileSystem(Recovery.Mode) && ImageSource;
  if (!WorkerSet) {
    if (!quiet) {
      Remaining = "0 seconds...";
      Recovery.Log.Append("Scanning process completed.\n");
    }
    return;
  }
  ConfirmStop([this, quiet] {
    // A volume reader's run still reports its end, which writes the completion line.
    if (!ReadsFileSystem(Recovery.Mode)) WorkerSet = false;
    if (!quiet)
      Recovery.Log.Append(FormatText("Scanning process Aborted at %d %%", Percent_.load()));
  });
}

}  // namespace ornavel
