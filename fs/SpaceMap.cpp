// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/SpaceMap.h"

#include <algorithm>
#include <cstring>

#include "fs/FatLayout.h"
#include "fs/FileSystemTable.h"
#include "log/ActivityLog.h"
#include "platform/ByteReader.h"
#include "platform/Partitions.h"

namespace ornavel {
namespace {

// Builds the list of sectors to carve and answers where a given sector lies. CSpaceMap::Read tries
// the source's start as one volume, then the partitions of its table; AddVolume fills an
// SVolumeSpace with cluster flags and file extents, and BuildFreeSectors turns the flags and the
// gaps between volumes into Free. Volumes stays behind for Describe. Byte reads go through
// ReadSourceBytes, which turns any byte range into whole-sector reads. CSectorExtents must be
// normalised after the last Add, since its lookups are binary searches.
struct STablePartition {
  uint64_t First = 0;
  uint64_t Count = 0;
};

// The partitions of the source's table (logical ones included), in its sectors; what libblkid
// found wrong with the table goes into notes.
std::vector<STablePartition> Partitions(const CStorageMedia& source, uint64_t totalSectors,
                                        std::vector<std::string>& notes) {
  const uint32_t ss = source.BytesPerSector;
  const SPartitionTable table = ReadPartitionTable(source.Handle, totalSectors * ss);
  for (const std::string& problem : table.Problems)
    notes.push_back("the partition table: " + problem);
  std::vector<STablePartition> found;
  // Bytes become whole sectors, rounded down, so an entry shorter than one sector is dropped.
  for (const SPartition& part : table.Partitions)
    if (part.Bytes / ss > 0) found.push_back({part.FirstByte / ss, part.Bytes / ss});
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

// Grows the last extent when the same file goes on where it ended, so a contiguous file costs one
// entry: 8 clusters from 100, then 4 from 108, become 12 from 100. Only the last entry is
// compared, so a file's runs have to be added in a row and in order to be joined.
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

// Limits a claimed cluster count to the clusters that fit whole before the volume's end: with
// 10,000 bytes left and clusters of 4,096, at most 2. ClusterArea is a byte offset in the source,
// not in the volume. The zero test also guards the division.
uint64_t SVolumeSpace::HeldClusters(uint64_t claimed) const {
  const uint64_t end = FirstByte + Bytes;
  if (ClusterBytes == 0 || ClusterArea >= end) return 0;
  return std::min(claimed, (end - ClusterArea) / ClusterBytes);
}

// Reads the sectors that cover the range and copies out just the bytes asked for. With 512-byte
// sectors, offset 700 and length 1,000 read sectors 1 to 3 and skip the first 188 bytes. On
// failure out is empty, never partly filled; a length of zero succeeds with nothing read. A
// TotalSectors of zero means the size is not checked.
bool ReadSourceBytes(const CStorageMedia& source, uint64_t offset, size_t length,
                     std::vector<uint8_t>& out) {
  const uint32_t ss = source.BytesPerSector;
  out.clear();
  if (ss == 0 || length == 0) return length == 0;
  if (length > kLargestSourceRead) return false;
  const uint64_t first = offset / ss;
  const uint64_t end = (offset + length + ss - 1) / ss;
  if (source.TotalSectors != 0 && end > source.TotalSectors) return false;
  // Read in pieces, so one call never asks the source for more than it reads at once.
  constexpr uint64_t kPieceSectors = 2048;
  std::vector<uint8_t> piece;
  out.reserve(length);
  for (uint64_t s = first; s < end; s += kPieceSectors) {
    const uint64_t n = std::min(kPieceSectors, end - s);
    piece.resize(n * ss);
    if (!source.ReadSectors(piece.data(), static_cast<uint32_t>(piece.size()), s)) {
      out.clear();
      return false;
    }
    // Only the first piece can start before the offset; the last is cut to what is still wanted.
    const uint64_t from = s == first ? offset - first * ss : 0;
    const uint64_t take = std::min<uint64_t>(piece.size() - from, length - out.size());
    out.insert(out.end(), piece.begin() + static_cast<ptrdiff_t>(from),
               piece.begin() + static_cast<ptrdiff_t>(from + take));
  }
  return true;
}

// Hands the range to onPiece in pieces of up to 4 MiB, each with its distance from offset, not
// from the source's start. An onPiece that returns false ends the read early, and that still
// counts as Whole. The gate is asked before each piece, so a stop takes effect between reads.
// failedSector is set only for Failed and names the sector where the failed piece begins, not the
// exact bad one.
EPieces ReadSourcePieces(const CStorageMedia& source, uint64_t offset, uint64_t length,
                         const SMapWork& work,
                         const std::function<bool(std::span<const uint8_t>, uint64_t)>& onPiece,
                         uint64_t& failedSector) {
  constexpr uint64_t kPieceBytes = uint64_t{4} << 20;
  std::vector<uint8_t> piece;
  for (uint64_t done = 0; done < length;) {
    if (!work.GoOn()) return EPieces::Stopped;
    work.Report(done, length);
    const auto take = static_cast<size_t>(std::min(kPieceBytes, length - done));
    if (!ReadSourceBytes(source, offset + done, take, piece)) {
      failedSector = source.BytesPerSector ? (offset + done) / source.BytesPerSector : 0;
      return EPieces::Failed;
    }
    if (!onPiece(piece, done)) break;
    done += take;
  }
  work.Report(length, length);
  return EPieces::Whole;
}

// Looks an entry up through a small cache: each piece of the table has one slot, piece modulo
// kSlots, and replaces what was there. Nothing is returned for an index past the table, a failed
// read or an entry cut off by the piece's end.
std::optional<uint32_t> CTableEntries::Get(uint64_t index) {
  if (index >= Count) return std::nullopt;
  const uint64_t at = fat::table::EntryByte(Bits, index);
  const uint64_t piece = at / kPieceBytes;
  SSlot& slot = Slots[piece % kSlots];
  if (slot.Piece != piece) {
    // The slot is disowned before the read, which overwrites its bytes; after a failure the old
    // number would otherwise pass for a valid piece.
    slot.Piece = UINT64_MAX;
    const uint64_t tableBytes = fat::table::TableBytes(Bits, Count);
    const auto length =
        static_cast<size_t>(std::min<uint64_t>(kPieceBytes, tableBytes - piece * kPieceBytes));
    if (!ReadSourceBytes(Source, Offset + piece * kPieceBytes, length, slot.Bytes))
      return std::nullopt;
    slot.Piece = piece;
  }
  // A FAT12 table (at most 6,129 bytes) is one piece, so no entry straddles two.
  const size_t into = at % kPieceBytes;
  if (into + fat::table::EntryReadBytes(Bits) > slot.Bytes.size()) return std::nullopt;
  const CByteReader bytes(slot.Bytes);
  // Wider entries come whole: exFAT's keep all 32 bits.
  if (Bits == 12) return fat::table::EntryValue(Bits, index, bytes, into);
  return Bits == 32 ? bytes.Le32(into) : bytes.Le16(into);
}

void CSectorExtents::Add(uint64_t first, uint64_t count) {
  if (count > 0) Extents.push_back({first, count});
}

void CSectorExtents::Normalise() {
  std::sort(Extents.begin(), Extents.end(),
            [](const SSectorExtent& a, const SSectorExtent& b) { return a.First < b.First; });
  std::vector<SSectorExtent> merged;
  for (const SSectorExtent& extent : Extents) {
    // Extents that touch are joined as well as those that overlap: 10 to 15 and 15 to 20 become 10
    // to 20. The later end is kept because an extent may lie wholly inside the one before it.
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

// Works only after Normalise: with sorted, separate extents the ends rise too, so they can be
// searched. An end is exclusive; for an extent of 5 sectors from 10, sector 14 finds it and sector
// 15 finds the next.
std::vector<SSectorExtent>::const_iterator CSectorExtents::After(uint64_t sector) const {
  return std::upper_bound(Extents.begin(), Extents.end(), sector,
                          [](uint64_t s, const SSectorExtent& e) { return s < e.End(); });
}

bool CSectorExtents::Contains(uint64_t sector) const {
  const auto it = After(sector);
  return it != Extents.end() && it->First <= sector;
}

// With extents 10 to 15 and 20 to 25, sector 12 gives 12 and sector 16 gives 20.
uint64_t CSectorExtents::NextFrom(uint64_t sector) const {
  const auto it = After(sector);
  if (it == Extents.end()) return UINT64_MAX;
  return std::max(sector, it->First);
}

uint64_t CSectorExtents::RunEnd(uint64_t sector) const {
  const auto it = After(sector);
  return it != Extents.end() && it->First <= sector ? it->End() : sector;
}

bool CSpaceMap::Read(const CStorageMedia& source, uint64_t totalSectors, CRunGate* gate,
                     const std::function<void(int percent)>& progress) {
  Volumes.clear();
  Notes_.clear();
  Free = {};
  CarvedWhole_ = 0;
  Stopped_ = false;
  SectorBytes = source.BytesPerSector ? source.BytesPerSector : 512;
  // Progress runs through the source: a volume's share is its place and length.
  const uint64_t sourceBytes = std::max<uint64_t>(1, totalSectors * SectorBytes);
  // The progress callback holds these two by reference, so they must be set to the partition at
  // hand before AddVolume runs. In a source of 1,000 bytes, a volume of 250 bytes at 500 that is
  // half done reports 62 percent.
  uint64_t volumeFirst = 0;
  uint64_t volumeBytes = sourceBytes;
  SMapWork work{gate, nullptr};
  if (progress)
    work.Progress = [&](uint64_t done, uint64_t total) {
      const uint64_t into =
          total ? static_cast<uint64_t>(static_cast<double>(volumeBytes) *
                                        static_cast<double>(done) / static_cast<double>(total))
                : 0;
      progress(static_cast<int>(std::min<uint64_t>(volumeFirst + into, sourceBytes) * 100 /
                                sourceBytes));
    };
  std::vector<uint8_t> sector0;
  // When the first bytes cannot be read no table is looked for; with no volumes, the whole source
  // then counts as free.
  if (ReadSourceBytes(source, 0, 512, sector0) && !AddVolume(source, 0, totalSectors, work)) {
    const std::vector<STablePartition> parts = Partitions(source, totalSectors, Notes_);
    // A sound table never names a sector twice: a partition that repeats or overlaps one taken
    // before is left out, so each sector is mapped at most once.
    std::vector<SSectorExtent> taken;
    size_t overlapping = 0;
    for (const STablePartition& part : parts) {
      if (!work.GoOn()) break;
      const bool overlaps =
          std::any_of(taken.begin(), taken.end(), [&part](const SSectorExtent& t) {
            // Ends are exclusive, so partitions that merely touch do not overlap.
            return part.First < t.End() && t.First < part.First + part.Count;
          });
      if (overlaps) {
        ++overlapping;
        continue;
      }
      taken.push_back({part.First, part.Count});
      volumeFirst = part.First * SectorBytes;
      volumeBytes = part.Count * SectorBytes;
      if (AddVolume(source, part.First, part.Count, work)) continue;
      // Nothing is added to Volumes here, so BuildFreeSectors sees the partition as a gap between
      // volumes and frees all of it.
      ++CarvedWhole_;
      Notes_.push_back(FormatText(
          "the partition at sector %llu holds no %s volume; it is carved whole",
          static_cast<unsigned long long>(part.First), SupportedFileSystemsText().c_str()));
    }
    if (overlapping > 0)
      Notes_.push_back(
          FormatText("%zu partition entries repeat or overlap an earlier one and are "
                     "not read again",
                     overlapping));
  }
  // Asked once more before the free list is built, so a stopped run leaves Free empty rather than
  // half right.
  if (!work.GoOn()) {
    Stopped_ = true;
    return false;
  }
  BuildFreeSectors(totalSectors);
  return true;
}

bool CSpaceMap::AddVolume(const CStorageMedia& source, uint64_t firstSector, uint64_t sectors,
                          const SMapWork& work) {
  std::vector<uint8_t> boot;
  if (!ReadSourceBytes(source, firstSector * SectorBytes, 512, boot)) return false;
  SVolumeSpace space;
  space.FirstByte = firstSector * SectorBytes;
  space.Bytes = sectors * SectorBytes;
  // The first reader to accept the boot sector settles the file system; the later ones are not
  // tried.
  if (!ReadNtfsSpace(source, boot.data(), space, work) &&
      !ReadExfatSpace(source, boot.data(), space, work) &&
      !ReadFatSpace(source, boot.data(), space, work))
    return false;
  // Describe searches the extents by first cluster. The sort has to wait until the readers are
  // done, because AddFileClusters joins runs by the order they arrive in.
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
  // A volume whose allocation failed is kept too, and true is returned, so Read does not count it
  // a second time as a partition without a volume.
  Volumes.push_back(std::move(space));
  return true;
}

void CSpaceMap::BuildFreeSectors(uint64_t totalSectors) {
  const uint32_t ss = SectorBytes;
  uint64_t next = 0;  // the first sector not yet placed
  std::vector<const SVolumeSpace*> ordered;
  for (const SVolumeSpace& v : Volumes)
    ordered.push_back(&v);
  // Table entries need not follow disk order, but the gap test below does. Pointers are sorted, so
  // Volumes keeps its own order.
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
    // Each run of free clusters becomes one extent. The sectors before ClusterArea and those after
    // the last cluster are never added, so the volume's own tables are not carved.
    for (size_t c = 0; c < v->InUse.size();) {
      if (v->InUse[c]) {
        ++c;
        continue;
      }
      size_t stop = c;
      while (stop < v->InUse.size() && !v->InUse[stop])
        ++stop;
      // InUse counts from the first cluster of the area, so no cluster number offset is needed.
      // With the area at byte 1,048,576, clusters of 4,096 and indexes 2 to 4 free, the run is
      // bytes 1,056,768 to 1,069,056, which is sectors 2,064 to 2,088, the end exclusive.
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
  // Joins free runs with the gaps they touch and puts the list in the order its lookups rely on.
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
    // Extents carry the volume's cluster numbers, so FirstCluster is added to the index. The
    // search finds the first extent starting past the cluster, and the one before it is tested:
    // with 5 clusters from 10 and 2 from 40, cluster 12 is in the first, while 20 is past its end
    // and is merely allocated.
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
  // No volume covers the sector, which BuildFreeSectors likewise treats as free.
  return "in free space";
}

}  // namespace ornavel
