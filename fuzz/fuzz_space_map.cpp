// SPDX-License-Identifier: GPL-3.0-or-later
// The free-space map of a source: its volume or partition tables, each volume's allocation (FAT,
// exFAT and NTFS bitmaps) and live files' clusters, and where a sector lies. The input is read as
// a source of its own size, then as the start of a 4 GiB card, where a boot sector's claims of
// large tables lie on the source.

#include "fs/SpaceMap.h"
#include "fuzz/MemorySource.h"

namespace {

void ReadMap(const uint8_t* data, size_t size, uint64_t sourceBytes) {
  using namespace ornavel;
  const fuzz::CMemorySource memory(data, size, sourceBytes);
  const CStorageMedia& source = memory.Source();
  const uint64_t total = source.TotalSectors;
  CSpaceMap map;
  map.Read(source, total);
  // Free space is sorted, disjoint and inside the source.
  uint64_t after = 0;
  for (const SSectorExtent& extent : map.FreeSectors().List()) {
    if (extent.Count == 0 || extent.First < after || extent.End() > total) __builtin_trap();
    after = extent.End();
  }
  for (uint64_t sector = 0; sector < total; sector += 1 + total / 64)
    (void)map.Describe(sector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadMap(data, size, 0);
  ReadMap(data, size, uint64_t{4} << 30);
  return 0;
}
