// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/BlockReader.h"

#include <algorithm>
#include <new>

#include "platform/SystemError.h"

namespace ornavel {

// Turns requests for sectors into device reads that get past bad sectors. CBlockReader::Read
// answers from its buffer while the wanted sectors lie inside the span that First and Sectors
// describe; otherwise it refills the buffer through ReadSplittingFailures. That tries one large
// request and falls back to ReadSectorBySector, so a refill fails only when the fallback gives the
// source up.
bool ReadSplittingFailures(const CStorageMedia& source, uint8_t* buffer, uint64_t sector,
                           uint32_t count, ECache cache, std::vector<uint32_t>* unread,
                           const CRunGate* gate) {
  if (source.ReadSectors(buffer, count * source.BytesPerSector, sector, nullptr, cache))
    return true;
  return ReadSectorBySector(source, buffer, sector, count, unread, gate);
}

bool ReadSectorBySector(const CStorageMedia& source, uint8_t* buffer, uint64_t sector,
                        uint32_t count, std::vector<uint32_t>* unread, const CRunGate* gate) {
  const uint32_t sectorSize = source.BytesPerSector;
  for (uint32_t i = 0; i < count; ++i) {
    // Each failed sector can take the device seconds: a stop does not wait for the rest.
    if (gate && !gate->KeepRunning) return false;
    // A bad sector is left as zeros; a source that is gone or refused ends the block.
    if (!source.ReadSectors(buffer + size_t{i} * sectorSize, sectorSize, sector + i, nullptr,
                            ECache::Bypass)) {
      // The code is the thread's last error, so it is fetched before another call can replace it.
      // Any code but these two counts as a bad sector.
      const uint32_t error = GetLastSystemError();
      if (error == kErrorDeviceGone || error == kErrorAccessDenied) return false;
      if (unread) unread->push_back(i);
    }
  }
  return true;
}

CBlockReader::CBlockReader(const CStorageMedia& source, uint64_t totalSectors,
                           uint32_t aheadSectors)
    : Source(source),
      Total(totalSectors),
      Ahead(aheadSectors),
      SectorSize(source.BytesPerSector),
      Buffer(new (std::nothrow) uint8_t[size_t{aheadSectors} * source.BytesPerSector]()) {}

const uint8_t* CBlockReader::Read(uint64_t sector, uint32_t count) {
  if (!Buffer || count > Ahead) return nullptr;
  if (sector < First || sector + count > First + Sectors) {
    // With Ahead at 256 and 100 sectors left before Total, ahead is 100; a larger count still
    // wins.
    const auto ahead = static_cast<uint32_t>(std::min<uint64_t>(Ahead, Total - sector));
    const uint32_t n = std::max(ahead, count);
    // The refill overwrites the buffer, so the old span is dropped first: after a failure no stale
    // sectors are served.
    Sectors = 0;
    if (!ReadSplittingFailures(Source, Buffer.get(), sector, n)) return nullptr;
    First = sector;
    Sectors = n;
  }
  return Buffer.get() + (sector - First) * SectorSize;
}

}  // namespace ornavel
