// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The free space of a source: the clusters its volumes mark free, and everything outside its
// volumes (partition gaps, unpartitioned space). A carving scan limited to free space examines
// only these sectors, so the live files are not found again; the map also tells, for any
// sector, whether it lies in free space or inside a live file, and which.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fs/VolumeSpace.h"
#include "storage/StorageMedia.h"

namespace ornavel {

struct SSectorExtent {
  uint64_t First = 0;
  uint64_t Count = 0;
  uint64_t End() const { return First + Count; }
};

// Sorted, non-overlapping stretches of sectors.
class CSectorExtents {
 public:
  // Extents are appended in any order; Normalise sorts and merges them before any lookup.
  void Add(uint64_t first, uint64_t count);
  void Normalise();

  const std::vector<SSectorExtent>& List() const { return Extents; }
  uint64_t SectorCount() const;
  bool Contains(uint64_t sector) const;
  // The first sector at or after sector inside an extent; UINT64_MAX when none follows.
  uint64_t NextFrom(uint64_t sector) const;
  // The end of the extent holding sector, or sector itself when none holds it.
  uint64_t RunEnd(uint64_t sector) const;

 private:
  // The first extent ending after sector.
  std::vector<SSectorExtent>::const_iterator After(uint64_t sector) const;
  std::vector<SSectorExtent> Extents;
};

class CSpaceMap {
 public:
  // Finds the volumes of the source's first totalSectors sectors (the source itself when it
  // starts with a boot sector, else the partitions of its table, logical ones included) and
  // reads their allocation.
  // A partition that repeats or overlaps one before it is not read again. Between pieces of
  // every table it checks gate (when given) and reports the percentage of the map done; false
  // when the run was stopped (the map is then incomplete and Stopped says so).
  bool Read(const CStorageMedia& source, uint64_t totalSectors, CRunGate* gate = nullptr,
            const std::function<void(int percent)>& progress = {});
  bool Stopped() const { return Stopped_; }

  // A FAT12, FAT16, FAT32, NTFS or exFAT volume was found (its allocation read or not).
  bool HasVolumes() const { return !Volumes.empty(); }
  // The sectors to carve: free clusters, space outside the volumes, and every volume whose
  // allocation could not be read, whole.
  const CSectorExtents& FreeSectors() const { return Free; }
  // One line per volume: what was read, or why its allocation could not be and that it is carved
  // whole.
  const std::vector<std::string>& Notes() const { return Notes_; }
  // The volumes whose allocation could not be read and the partitions holding no volume read
  // here: what is carved whole though the scan is limited to free space.
  size_t CarvedWhole() const { return CarvedWhole_; }

  // Where a sector lies: "in free space", "inside live file PATH", "in allocated space" (a
  // cluster in use that no live file holds: folders, file-system files), "in file-system space"
  // (a volume's boot sector and FATs), or "in a volume whose allocation could not be read".
  std::string Describe(uint64_t sector) const;

 private:
  // False when no FAT, NTFS or exFAT boot sector begins there.
  bool AddVolume(const CStorageMedia& source, uint64_t firstSector, uint64_t sectors,
                 const SMapWork& work);
  void BuildFreeSectors(uint64_t totalSectors);

  uint32_t SectorBytes = 512;
  std::vector<SVolumeSpace> Volumes;  // in source order
  CSectorExtents Free;
  std::vector<std::string> Notes_;
  size_t CarvedWhole_ = 0;
  bool Stopped_ = false;
};

}  // namespace ornavel
