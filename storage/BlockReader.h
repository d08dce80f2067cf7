// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves a sequential scan its blocks of sectors from fewer, larger reads. A read that fails is
// split into single sectors that bypass the page cache, so a bad sector costs one failed read
// and only itself: it reads as zeros and every good sector around it is kept.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/RunGate.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// Reads count sectors at sector into buffer in one request (through or around the page cache as
// cache says), and when that fails, sector by sector around the cache, leaving bad sectors as
// zeros; unread, when given, gets the place of each of them (counted from sector), in order. False
// when the source is lost or refuses reading (the thread's last system error says which), or when
// gate, when given, stops the run during the retries: the buffer is then not whole.
bool ReadSplittingFailures(const CStorageMedia& source, uint8_t* buffer, uint64_t sector,
                           uint32_t count, ECache cache = ECache::Use,
                           std::vector<uint32_t>* unread = nullptr, const CRunGate* gate = nullptr);
// The same after the request has failed: only the sector by sector reads.
bool ReadSectorBySector(const CStorageMedia& source, uint8_t* buffer, uint64_t sector,
                        uint32_t count, std::vector<uint32_t>* unread = nullptr,
                        const CRunGate* gate = nullptr);

class CBlockReader {
 public:
  // Reads ahead up to aheadSectors at a time, never past totalSectors.
  CBlockReader(const CStorageMedia& source, uint64_t totalSectors, uint32_t aheadSectors);

  // The count sectors at sector, unreadable sectors as zeros; null when the source is lost (the
  // thread's last system error says why). Bytes past the end of a shrunken image read as zeros.
  const uint8_t* Read(uint64_t sector, uint32_t count);

 private:
  const CStorageMedia& Source;
  const uint64_t Total;
  const uint32_t Ahead;
  const uint32_t SectorSize;
  std::unique_ptr<uint8_t[]> Buffer;
  uint64_t First = 0;
  uint64_t Sectors = 0;  // how many sectors from First the buffer holds
};

}  // namespace ornavel
