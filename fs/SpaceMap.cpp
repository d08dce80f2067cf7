#include "fs/SpaceMap.h"

#include <algorithm>
#include <cstring>

#include "fs/PartitionLayout.h"
#include "log/ActivityLog.h"

namespace ornavel {
namespace {

bool IsExtended(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

struct SPartition {
  uint64_t First = 0;
  uint64_t Count = 0;
  bool Extended = false;  // holds logical partitions, which are not looked into
};

// The partitions of a GPT whose header is in sector 1; none when there is no sound header.
std::vector<SPartition> GptPartitions(const CStorageMedia& source, uint64_t totalSectors) {
  using namespace partition;
  std::vector<SPartition> found;
  const uint32_t ss = source.BytesPerSector;
  std::vector<uint8_t> header;
  if (!ReadSourceBytes(source, ss, 512, header)) return found;
  const CByteReader gptHeader(header);
  if (!gptHeader.Matches(gpt::Signature.Offset, "EFI PART")) return found;
  const uint64_t entriesLba = gptHeader.Get(gpt::EntriesLba);
  const uint32_t count = std::min<uint32_t>(gptHeader.Get(gpt::EntryCount), 1024);
  const uint32_t size = gptHeader.Get(gpt::EntrySize);
  if (size < 128 || size > 4096 || entriesLba >= totalSectors) return found;
  std::vector<uint8_t> entries;
  if (!ReadSourceBytes(source, entriesLba * ss, size_t{count} * size, entries)) return found;
  for (uint32_t i = 0; i < count; ++i) {
    const CByteReader entry{std::span(entries).subspan(size_t{i} * size, size)};
    const auto type = entry.Bytes(gptentry::TypeGuid);
    if (std::all_of(type.begin(), type.end(), [](uint8_t b) { return b == 0; })) continue;
    const uint64_t first = entry.Get(gptentry::FirstLba);
    const uint64_t last = entry.Get(gptentry::LastLba);
    if (first == 0 || last < first || last >= totalSectors) continue;
    found.push_back({first, last - first + 1, false});
  }
  return found;
}

// The primary partitions of an MBR (a GPT's when the MBR protects one). Logical partitions
// inside an extended one are not followed: that space is carved whole.
std::vector<SPartition> Partitions(const CStorageMedia& source, const uint8_t* sector0,
                                   uint64_t totalSectors) {
  using namespace partition;
  const CByteReader mbrSector(sector0, mbr::kSize);
  if (mbrSector.Get(mbr::Signature) != mbr::kSignature) return {};
  std::vector<SPartition> found;
  for (size_t i = 0; i < mbr::kEntries; ++i) {
    const size_t at = mbr::kFirstEntry + i * mbr::kEntrySize;
    const uint8_t type = mbrSector.Get(mbrentry::Type, at);
    if (type == mbr::kGptProtective) return GptPartitions(source, totalSectors);
    const uint64_t first = mbrSector.Get(mbrentry::FirstSector, at);
    const uint64_t count = mbrSector.Get(mbrentry::SectorCount, at);
    if (type == 0 || first == 0 || count == 0 || first >= totalSectors) continue;
    found.push_back({first, std::min(count, totalSectors - first), IsExtended(type)});
  }
  return found;
}

// Which sectors of a volume's byte range are in use: the sectors covering [from, to).
uint64_t FirstSectorOf(uint64_t byte, uint32_t ss) {
  return byte / ss;
}
uint64_t EndSectorOf(uint64_t byte, uint32_t ss) {
  return (byte + ss - 1) / ss;
}

}  // namespace

void SVolumeSpace::AddFileClusters(uint32_t file, uint64_t first, uint64_t count) {
  if (count == 0) return;
  if (!FileExtents.empty()) {
    SFileExtent& last = FileExtents.back();
    if (last.File == file && last.FirstCluster + last.Count == first) {
      last.Count += count;
      return;
    }
  }
  FileExtents.push_back({first, count, file});
}

bool ReadSourceBytes(const CStorageMedia& source, uint64_t offset, size_t length,
                     std::vector<uint8_t>& out) {
  const uint32_t ss = source.BytesPerSector;
  out.clear();
  if (ss == 0 || length == 0) return length == 0;
  const uint64_t first = offset / ss;
  const uint64_t end = (offset + length + ss - 1) / ss;
  if (source.TotalSectors != 0 && end > source.TotalSectors) return false;
  // Read in pieces, so one call never asks the source for more than it reads at once.
  constexpr uint64_t kPieceSectors = 2048;
  std::vector<uint8_t> sectors((end - first) * ss);
  for (uint64_t s = first; s < end; s += kPieceSectors) {
    const uint64_t n = std::min(kPieceSectors, end - s);
    if (!source.ReadSectors(sectors.data() + (s - first) * ss, static_cast<uint32_t>(n * ss), s))
      return false;
  }
  const size_t skip = offset - first * ss;
  out.assign(sectors.begin() + static_cast<ptrdiff_t>(skip),
             sectors.begin() + static_cast<ptrdiff_t>(skip + length));
  return true;
}

void CSectorExtents::Add(uint64_t first, uint64_t count) {
  if (count > 0) Extents.push_back({first, count});
}

void CSectorExtents::Normalise() {
  std::sort(Extents.begin(), Extents.end(),
            [](const SSectorExtent& a, const SSectorExtent& b) { return a.First < b.First; });
  std::vector<SSectorExtent> merged;
  for (const SSectorExtent& extent : Extents) {
    if (!merged.empty() && extent.First <= merged.back().End()) {
      SSectorExtent& last = merged.back();
      last.Count = std::max(last.End(), extent.End()) - last.First;
    } else {
      merged.push_back(extent);
    }
  }
  Extents = std::move(merged);
}

uint64_t CSectorExtents::SectorCount() const {
  uint64_t total = 0;
  for (const SSectorExtent& extent : Extents)
    total += extent.Count;
  return total;
}

std::vector<SSectorExtent>::const_iterator CSectorExtents::After(uint64_t sector) const {
  return std::upper_bound(Extents.begin(), Extents.end(), sector,
                          [](uint64_t s, const SSectorExtent& e) { return s < e.End(); });
}

bool CSectorExtents::Contains(uint64_t sector) const {
  const auto it = After(sector);
  return it != Extents.end() && it->First <= sector;
}

uint64_t CSectorExtents::NextFrom(uint64_t sector) const {
  const auto it = After(sector);
  if (it == Extents.end()) return UINT64_MAX;
  return std::max(sector, it->First);
}

uint64_t CSectorExtents::RunEnd(uint64_t sector) const {
  const auto it = After(sector);
  return it != Extents.end() && it->First <= sector ? it->End() : sector;
}

void CSpaceMap::Read(const CStorageMedia& source, uint64_t totalSectors) {
  Volumes.clear();
  Notes_.clear();
  Free = {};
  CarvedWhole_ = 0;
  SectorBytes = source.BytesPerSector ? source.BytesPerSector : 512;
  std::vector<uint8_t> sector0;
  if (ReadSourceBytes(source, 0, 512, sector0) && !AddVolume(source, 0, totalSectors)) {
    for (const SPartition& part : Partitions(source, sector0.data(), totalSectors)) {
      if (!part.Extended && AddVolume(source, part.First, part.Count)) continue;
      ++CarvedWhole_;
      Notes_.push_back(FormatText(part.Extended ? "the extended partition at sector %llu is not "
                                                  "looked into; it is carved whole"
                                                : "the partition at sector %llu holds no FAT, "
                                                  "NTFS or exFAT volume; it is carved whole",
                                  static_cast<unsigned long long>(part.First)));
    }
  }
  BuildFreeSectors(totalSectors);
}

bool CSpaceMap::AddVolume(const CStorageMedia& source, uint64_t firstSector, uint64_t sectors) {
  std::vector<uint8_t> boot;
  if (!ReadSourceBytes(source, firstSector * SectorBytes, 512, boot)) return false;
  SVolumeSpace space;
  space.FirstByte = firstSector * SectorBytes;
  space.Bytes = sectors * SectorBytes;
  if (!ReadNtfsSpace(source, boot.data(), space) && !ReadExfatSpace(source, boot.data(), space) &&
      !ReadFatSpace(source, boot.data(), space))
    return false;
  std::sort(space.FileExtents.begin(), space.FileExtents.end(),
            [](const auto& a, const auto& b) { return a.FirstCluster < b.FirstCluster; });
  const unsigned long long at = firstSector;
  if (space.AllocationRead()) {
    const auto used =
        static_cast<uint64_t>(std::count(space.InUse.begin(), space.InUse.end(), true));
    Notes_.push_back(FormatText("%s volume at sector %llu: %llu of %llu clusters free",
                                space.FileSystem.c_str(), at,
                                static_cast<unsigned long long>(space.InUse.size() - used),
                                static_cast<unsigned long long>(space.InUse.size())));
  } else {
    if (space.Problem.empty()) space.Problem = "no clusters";
    ++CarvedWhole_;
    Notes_.push_back(
        FormatText("%s volume at sector %llu: its allocation cannot be read (%s); "
                   "the whole volume is carved",
                   space.FileSystem.c_str(), at, space.Problem.c_str()));
  }
  Volumes.push_back(std::move(space));
  return true;
}

void CSpaceMap::BuildFreeSectors(uint64_t totalSectors) {
  const uint32_t ss = SectorBytes;
  uint64_t next = 0;  // the first sector not yet placed
  std::vector<const SVolumeSpace*> ordered;
  for (const SVolumeSpace& v : Volumes)
    ordered.push_back(&v);
  std::sort(ordered.begin(), ordered.end(),
            [](const auto* a, const auto* b) { return a->FirstByte < b->FirstByte; });
  for (const SVolumeSpace* v : ordered) {
    const uint64_t start = FirstSectorOf(v->FirstByte, ss);
    const uint64_t end = std::min(EndSectorOf(v->FirstByte + v->Bytes, ss), totalSectors);
    if (start > next) Free.Add(next, start - next);  // outside every volume
    next = std::max(next, end);
    if (!v->AllocationRead()) {
      Free.Add(start, end - start);
      continue;
    }
    for (size_t c = 0; c < v->InUse.size();) {
      if (v->InUse[c]) {
        ++c;
        continue;
      }
      size_t stop = c;
      while (stop < v->InUse.size() && !v->InUse[stop])
        ++stop;
      const uint64_t from = v->ClusterArea + c * v->ClusterBytes;
      const uint64_t to =
          std::min(v->ClusterArea + stop * v->ClusterBytes, v->FirstByte + v->Bytes);
      const uint64_t first = FirstSectorOf(from, ss);
      const uint64_t last = std::min(EndSectorOf(to, ss), end);
      if (last > first) Free.Add(first, last - first);
      c = stop;
    }
  }
  if (totalSectors > next) Free.Add(next, totalSectors - next);
  Free.Normalise();
}

std::string CSpaceMap::Describe(uint64_t sector) const {
  const uint64_t byte = sector * SectorBytes;
  for (const SVolumeSpace& v : Volumes) {
    if (byte < v.FirstByte || byte - v.FirstByte >= v.Bytes) continue;
    if (!v.AllocationRead()) return "in a volume whose allocation could not be read";
    if (byte < v.ClusterArea) return "in file-system space";
    const uint64_t cluster = (byte - v.ClusterArea) / v.ClusterBytes;
    if (cluster >= v.InUse.size()) return "in file-system space";
    if (!v.InUse[cluster]) return "in free space";
    const auto it = std::upper_bound(
        v.FileExtents.begin(), v.FileExtents.end(), cluster + v.FirstCluster,
        [](uint64_t c, const SVolumeSpace::SFileExtent& e) { return c < e.FirstCluster; });
    if (it != v.FileExtents.begin()) {
      const auto& extent = *std::prev(it);
      if (cluster + v.FirstCluster < extent.FirstCluster + extent.Count)
        return "inside live file " + v.FilePaths[extent.File];
    }
    return "in allocated space";
  }
  return "in free space";
}

}  // namespace ornavel
