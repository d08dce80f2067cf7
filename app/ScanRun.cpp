// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ScanRun.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

#include "app/FreeSpace.h"
#include "app/RecoverySource.h"
#include "app/VolumeReassembly.h"
#include "fs/DiskVolumes.h"
#include "fs/ExfatLayout.h"
#include "fs/FatLayout.h"
#include "fs/NtfsLayout.h"
#include "log/ActivityLog.h"
#include "platform/ByteReader.h"
#include "platform/SystemError.h"
#include "scan/MatchPass.h"
#include "scan/ScannerSet.h"
#include "storage/SectorPipeline.h"
#include "tree/CarvedTree.h"

namespace ornavel {
namespace {

// Signature sectors remembered inside one container whose check is pending; past these, the
// rest are not offered again when it is found cut.
constexpr size_t kPassedOverLimit = 65536;

// The first sector at which the whole percentage passes shown.
uint64_t NextPercentAt(int shown, uint64_t total) {
  return ((static_cast<uint64_t>(shown) + 1) * total + 99) / 100;
}

bool PowerOfTwo(uint64_t value) {
  return value && (value & (value - 1)) == 0;
}

// The clusters of a volume whose boot sector is given, in the source's sectors of ss bytes from
// the volume's first, firstSector; nothing when it is no FAT, exFAT or NTFS boot sector.
std::optional<SClusterLayout> BootSectorClusters(std::span<const uint8_t> sector,
                                                 uint64_t firstSector, uint32_t ss) {
  const CByteReader boot(sector);
  const auto named = [&](SBytesField field, std::string_view name) {
    const std::span<const uint8_t> bytes = boot.Bytes(field);
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == name;
  };
  uint64_t bytesPerSector = 0, clusterSectors = 0, dataSector = 0;
  if (named(exfat::boot::FileSystemName, "EXFAT   ")) {
    const uint8_t shift = boot.Get(exfat::boot::BytesPerSectorShift);
    if (shift < 9 || shift > 12 || boot.Get(exfat::boot::SectorsPerClusterShift) > 25) return {};
    bytesPerSector = uint64_t{1} << shift;
    clusterSectors = uint64_t{1} << boot.Get(exfat::boot::SectorsPerClusterShift);
    dataSector = boot.Get(exfat::boot::ClusterHeapOffset);
  } else if (named(ntfs::boot::OemId, "NTFS    ")) {
    bytesPerSector = boot.Get(ntfs::boot::BytesPerSector);
    clusterSectors = boot.Get(ntfs::boot::SectorsPerCluster);
  } else {
    bytesPerSector = boot.Get(fat::boot::BytesPerSector);
    clusterSectors = boot.Get(fat::boot::SectorsPerCluster);
    const uint64_t perFat = boot.Get(fat::boot::SectorsPerFat16)
                                ? boot.Get(fat::boot::SectorsPerFat16)
                                : boot.Get(fat::boot32::SectorsPerFat32);
    if (boot.Get(fat::boot::FatCount) == 0 || boot.Get(fat::boot::ReservedSectors) == 0 ||
        perFat == 0 || bytesPerSector < 512)
      return {};
    dataSector =
        boot.Get(fat::boot::ReservedSectors) + boot.Get(fat::boot::FatCount) * perFat +
        (uint64_t{boot.Get(fat::boot::RootEntries)} * fat::entry::kSize + bytesPerSector - 1) /
            bytesPerSector;
  }
  if (!PowerOfTwo(bytesPerSector) || bytesPerSector < 512 || !PowerOfTwo(clusterSectors) ||
      boot.Overrun())
    return {};
  const uint64_t clusterBytes = bytesPerSector * clusterSectors;
  const uint64_t dataByte = dataSector * bytesPerSector;
  if (clusterBytes % ss || dataByte % ss) return {};
  return SClusterLayout{clusterBytes / ss, firstSector + dataByte / ss};
}

// The clusters of the first FAT, exFAT or NTFS volume the source holds (itself, or a partition).
std::optional<SClusterLayout> VolumeClusters(const CStorageMedia& source) {
  const uint32_t ss = source.BytesPerSector;
  if (source.Handle < 0 || ss < 512) return {};
  for (const SDiskVolume& volume : ListDiskVolumes(source.Handle, source.Name).Volumes) {
    if (!volume.Readable() || volume.Partition.FirstByte % ss) continue;
    const uint64_t first = volume.Partition.FirstByte / ss;
    std::vector<uint8_t> sector(ss);
    if (!source.ReadSectors(sector.data(), ss, first)) continue;
    if (auto layout = BootSectorClusters(sector, first, ss)) return layout;
  }
  return {};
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
  StartWorker([this] { Work(); }, "Scanning " + Recovery.SourceName, &Recovery.Log);
}

bool CScanRun::Progress(uint64_t& total, uint64_t& done) const {
  total = Total;
  done = Current;
  return true;
}

void CScanRun::Work() {
  if (ReadsFileSystem(Recovery.Mode)) {
    if (Volume) {
      Volume->Run(Recovery.Mode, Recovery.Tree, Page, Gate());
      if (Gate().KeepRunning) ReassembleDeletedJpegs(Recovery, Gate());
      // A walk that ended early keeps what it found; the run says why it is not all.
      if (const std::string problem = Volume->Problem(); !problem.empty()) {
        WorkerOutcome.Add(EOutcome::Incomplete, problem + "; the list holds what was found before");
        const std::string line = OutcomeLine("Scanning process", WorkerOutcome);
        Recovery.Log.Append(line + "\n");
        Prompter.Show(line, "Error", EIcon::Error, EButtons::Ok);
      }
    }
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
    WorkerOutcome.Add(EOutcome::Failed, "cannot open " + Recovery.SourceName + ": " + text);
  }
  CPhysicalDisk& source = *Recovery.Source;
  if (!opened || !(Recovery.SourceKind == ESourceKind::Device ? source.GetDeviceSize(size)
                                                              : source.GetImageFileSize(size))) {
    if (opened)
      WorkerOutcome.Add(EOutcome::Failed, "cannot tell the size of " + Recovery.SourceName);
    Recovery.Source.reset();
    Recovery.Scanners.Clear();
    return;
  }

  Recovery.Tree.Reset(NewCarvedRoot());
  Items.clear();
  PassedOver.clear();
  ListedCount = 0;
  const uint64_t total = size / source.BytesPerSector;
  Total = total;
  SkipUntil = 0;
  // The sectors examined: the whole source in order or, limited to free space, its extents
  // (the stretches between them are passed over unread).
  std::vector<SSectorRange> ranges;
  // Reading the free-space map is shown as the run's percentage until the scan begins.
  const auto mapProgress = [this](int percent) { Percent_ = std::clamp(percent, 0, 100); };
  if (const CSectorExtents* area =
          PrepareScanArea(Recovery, total, Prompter, Gate(), mapProgress)) {
    for (const SSectorExtent& extent : area->List())
      if (extent.First < total)
        ranges.push_back({extent.First, std::min(extent.First + extent.Count, total)});
  } else if (!Recovery.Space || !Recovery.Space->Stopped()) {
    ranges.push_back({0, total});
  }
  Percent_ = 0;
  Checks = std::make_unique<CItemChecks>(source, CheckThreads);
  const bool sourceGone = ExamineSectors(source, std::move(ranges));
  SettleChecks();
  if (sourceGone) {
    Gate().KeepRunning = 0;
    Prompter.Show("Drive disconnected, please reconnect the drive.", "Error", EIcon::Error,
                  EButtons::Ok);
    const std::string lost = FormatText("the source was lost at sector %llu of %llu",
                                        static_cast<unsigned long long>(Current.load()),
                                        static_cast<unsigned long long>(total));
    if (Found > 0)
      WorkerOutcome.Add(EOutcome::Incomplete, lost + "; the list holds what was found before");
    else
      WorkerOutcome.Add(EOutcome::Failed, lost + ", before anything was found");
    Recovery.Log.Append(OutcomeLine("Scanning process", WorkerOutcome) + "\n");
  }
  FinishCarvedTree(Recovery.Tree.Root());
  Recovery.Scanners.Clear();
  // Nothing can be saved from a source that went away; the page asks for it again.
  if (sourceGone) Recovery.Source.reset();
}

bool CScanRun::ExamineSectors(const CStorageMedia& source, std::vector<SSectorRange> ranges) {
  const uint32_t ss = source.BytesPerSector;
  const uint64_t total = Total;
  uint64_t nextPercentAt = NextPercentAt(0, total);
  // Only this thread writes Current; the page just reads it.
  const auto reach = [&](uint64_t reached) {
    const uint64_t sector = std::min(reached, total);
    if (sector >= nextPercentAt) {
      const auto percent = static_cast<int>(sector * 100 / total);
      Percent_.store(percent, std::memory_order_relaxed);
      nextPercentAt = NextPercentAt(percent, total);
    }
    Current.store(sector, std::memory_order_relaxed);
  };
  CRunGate& gate = Gate();
  CSectorPipeline reader(source, std::move(ranges));
  CMatchPass matcher(Recovery.Scanners.Table(), MatchThreads);
  SSectorBlock block;
  while (gate.Check() && reader.Next(block)) {
    if (!block.Bytes) {
      if (block.Error == kErrorAccessDenied || block.Error == kErrorDeviceGone) return true;
      reach(block.First + block.Count);  // no buffer for it: the block is skipped
      continue;
    }
    // Only sectors that start with a signature can start an item; the rest are passed over.
    for (const uint32_t i : matcher.Match(block.Bytes, block.Count, ss)) {
      if (!gate.Check()) return false;
      const uint64_t sector = block.First + i;
      reach(sector);
      if (sector >= SkipUntil) {
        ExamineSector(sector, block.Bytes + size_t{i} * ss, ss);
      } else if (!PassedOver.empty() && PassedOver.back().End == SkipUntil &&
                 PassedOver.back().Sectors.size() < kPassedOverLimit) {
        PassedOver.back().Sectors.push_back(sector);
      }
    }
    reach(block.First + block.Count);
    SettleReady();
    // Reads ahead may all have come before the source went: the scanners' own reads tell, and
    // a source closed under the scan is gone as well.
    if (source.DeviceLost() || source.Handle < 0) return true;
  }
  return false;
}

void CScanRun::ExamineSector(uint64_t sector, const uint8_t* bytes, uint32_t sectorSize) {
  if (auto item = OfferSector(Recovery.Scanners, *Recovery.Source, sector,
                              std::span(bytes, sectorSize), EWholeCheck::Caller))
    RecordItem(*item);
}

void CScanRun::ApplyAnswers(std::vector<SItemAnswer> answers) {
  std::vector<uint64_t> offer;
  for (const SItemAnswer& answer : answers) {
    const auto [node, index] = AwaitingCheck[NextAnswer++];
    node->End = answer.Check.End;
    node->CutAt = answer.Check.CutAt;
    if (answer.Check.End == EItemEnd::Cut && answer.Check.Continue) {
      AwaitingSearch.emplace_back(node, answer.Check.Continue);
      FirstSearched = std::min(FirstSearched, index);
    }
    const auto passed =
        std::find_if(PassedOver.begin(), PassedOver.end(),
                     [item = node](const SPassedOver& p) { return p.Item == item; });
    if (passed == PassedOver.end()) continue;
    // A cut container's contents are not its own: the files in them are looked for after all.
    if (answer.Check.End == EItemEnd::Cut) {
      offer.insert(offer.end(), passed->Sectors.begin(), passed->Sectors.end());
      if (SkipUntil == passed->End) SkipUntil = 0;
    }
    PassedOver.erase(passed);
  }
  OfferPassedOver(offer);
}

void CScanRun::OfferPassedOver(const std::vector<uint64_t>& sectors) {
  const uint32_t ss = Recovery.Source->BytesPerSector;
  std::vector<uint8_t> bytes(ss);
  for (const uint64_t sector : sectors)
    if (Recovery.Source->ReadSectors(bytes.data(), ss, sector))
      ExamineSector(sector, bytes.data(), ss);
}

void CScanRun::SettleReady() {
  ApplyAnswers(Checks->TakeSettled());
  Listed(
      std::min(NextAnswer < AwaitingCheck.size() ? AwaitingCheck[NextAnswer].second : Items.size(),
               FirstSearched));
}

void CScanRun::SettleChecks() {
  // Files offered once a container was found cut may wait on checks of their own.
  do {
    ApplyAnswers(Checks->Finish());
  } while (NextAnswer < AwaitingCheck.size());
  AwaitingCheck.clear();
  PassedOver.clear();
  NextAnswer = 0;
  SearchContinuations();
  AwaitingSearch.clear();
  FirstSearched = SIZE_MAX;
  Checks.reset();
  Listed(Items.size());
}

void CScanRun::SearchContinuations() {
  if (AwaitingSearch.empty() || !Gate().KeepRunning) return;
  const uint64_t ss = Recovery.Source->BytesPerSector;
  // The sectors the items hold, merged, for each search without its own item: a cut item's
  // extent stops where its data stopped being its own, yet what lies after its first piece may
  // be anything up to there.
  const auto takenBut = [&](const CNode* own) {
    std::vector<std::pair<uint64_t, uint64_t>> taken;
    for (const CNode* item : Items) {
      const uint64_t bytes = item->CutAt ? item->CutAt : item->Size;
      if (item != own && bytes)
        taken.emplace_back(item->Start, item->Start + (bytes + ss - 1) / ss);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& extent : taken) {
      if (!merged.empty() && extent.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, extent.second);
      else
        merged.push_back(extent);
    }
    return merged;
  };
  // The clusters as the volume's boot sector gives them; without one, the largest alignment
  // that three in four items keep, up to 32 KiB (a card's usual), and no more than 4 KiB while
  // few items tell. Files inside files (a photo's thumbnail, a frame inside a clip) start
  // wherever their container puts them, so they have no say.
  std::optional<SClusterLayout> volume = VolumeClusters(*Recovery.Source);
  SClusterLayout layout;
  if (volume) {
    layout = *volume;
  } else {
    layout.ClusterSectors = std::max<uint64_t>(1, (Items.size() < 8 ? 4096 : 32768) / ss);
    std::vector<uint64_t> starts;
    uint64_t end = 0;  // of the items so far, in sectors
    for (const CNode* item : Items) {
      if (item->Start >= end) starts.push_back(item->Start);
      end = std::max(end, item->Start + (item->Size + ss - 1) / ss);
    }
    std::map<uint64_t, size_t> phases;
    for (; layout.ClusterSectors > 1; layout.ClusterSectors /= 2) {
      phases.clear();
      for (const uint64_t start : starts)
        ++phases[start % layout.ClusterSectors];
      const auto most =
          std::max_element(phases.begin(), phases.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; });
      layout.FirstSector = most->first;
      if (most->second * 4 >= starts.size() * 3) break;
    }
    // Items that keep no 4 KiB alignment were not laid out in a file system's clusters (or in
    // ones so small that a search of every sector would cost more than it finds).
    if (layout.ClusterSectors * ss < 4096) return;
  }
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> taken;
  taken.reserve(AwaitingSearch.size());
  for (const auto& awaiting : AwaitingSearch)
    taken.push_back(takenBut(awaiting.first));
  CItemChecks searches(*Recovery.Source, CheckThreads);
  for (size_t i = 0; i < AwaitingSearch.size(); ++i) {
    const CNode* node = AwaitingSearch[i].first;
    searches.Add(AwaitingSearch[i].second,
                 {node->Start, node->Size, node->CutAt, layout, &taken[i]});
  }
  // In the order found: a stretch an item put together earlier claims is no other's.
  std::vector<std::pair<uint64_t, uint64_t>> claimed;
  const std::vector<SItemAnswer> answers = searches.Finish();
  for (size_t i = 0; i < answers.size(); ++i) {
    if (!answers[i].Found) continue;
    const SReassembled& found = *answers[i].Found;
    const auto overlaps = [&](const SItemPiece& piece) {
      const uint64_t end = piece.Sector + (piece.Bytes + ss - 1) / ss;
      return std::any_of(claimed.begin(), claimed.end(), [&](const auto& other) {
        return piece.Sector < other.second && other.first < end;
      });
    };
    if (std::any_of(found.Pieces.begin() + 1, found.Pieces.end(), overlaps)) continue;
    for (const SItemPiece& piece : found.Pieces)
      claimed.emplace_back(piece.Sector, piece.Sector + (piece.Bytes + ss - 1) / ss);
    CNode* node = AwaitingSearch[i].first;
    node->Pieces = found.Pieces;
    node->Size = found.Size;
    node->End = EItemEnd::Reassembled;
    node->CutAt = 0;
  }
}

void CScanRun::Listed(size_t count) {
  if (count <= ListedCount) return;
  ListedCount = count;
  Page.Send(SScanListed{count});
}

void CScanRun::RecordItem(const SFoundItem& item) {
  const uint64_t sizeInSectors = item.Size / Recovery.Source->BytesPerSector;
  // Files inside these are not looked for; every other type may hold files inside files.
  const uint64_t skipEnd = item.StartSector + sizeInSectors - 2;
  const bool skips = item.SkipsItsLength && sizeInSectors > 2 && skipEnd > SkipUntil;
  if (skips) SkipUntil = skipEnd;
  Page.Send(SScanFound{++Found});

  uint64_t number = 0;
  CNode* group = AddCarvedItem(Recovery.Tree.Root(), item.Extension, item.StartSector, item.Size,
                               number, item.End);
  // The item just added: new children go first.
  Items.push_back(group->FirstChild);
  group->FirstChild->CutAt = item.CutAt;
  if (item.Check) {
    // A container passed over: its answer says whether the files inside it are looked for.
    if (skips) PassedOver.push_back({group->FirstChild, SkipUntil, {}});
    Checks->Add(item.Check, item.StartSector, item.Size);
    AwaitingCheck.emplace_back(group->FirstChild, Items.size() - 1);
  }
  if (item.Preview.Size >= 1 && item.Preview.Size <= kPreviewLimit) {
    ++Found;  // shown with the next main item
    // The raw file's own structure gives a preview's place and length.
    CNode* preview =
        AddItem(group, "file_RAW#" + std::to_string(number) + "." + item.Preview.Extension,
                item.Preview.Sector, item.Preview.Size, item.Preview.Offset);
    preview->End = EItemEnd::Complete;
    Items.push_back(preview);
  }
  SettleReady();
}

SRunOutcome CScanRun::Outcome() const {
  SRunOutcome outcome = WorkerOutcome;
  if (UserStopped) outcome.Add(EOutcome::Stopped, FormatText("stopped at %d %%", StoppedAt.load()));
  return outcome;
}

void CScanRun::OnMessage(const CWorkerMessage& message) {
  if (const auto* progress = std::get_if<SScanProgress>(&message)) {
    // A reader may count past the total it announced (a volume that claims less than it holds).
    const uint64_t done = std::min(progress->Done, progress->Total);
    Current = done;
    Total = progress->Total;
    Percent_ = progress->Total ? static_cast<int>(static_cast<double>(done) /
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
      Remaining = kNoTimeLeft;
      Recovery.Log.Append("Scanning process completed.\n");
    }
    return;
  }
  ConfirmStop([this, quiet] {
    UserStopped = true;
    StoppedAt = Percent_.load();
    // A volume reader's run still reports its end, which writes the completion line.
    if (!ReadsFileSystem(Recovery.Mode)) WorkerSet = false;
    if (!quiet)
      Recovery.Log.Append(FormatText("Scanning process Aborted at %d %%", Percent_.load()));
  });
}

}  // namespace ornavel
