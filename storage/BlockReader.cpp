#include "storage/BlockReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ornavel {

CBlockReader::CBlockReader(const CStorageMedia& source, uint64_t totalSectors,
                           uint32_t aheadSectors)
    : Source(source),
      Total(totalSectors),
      Ahead(aheadSectors),
      SectorSize(source.BytesPerSector),
      Buffer(new (std::nothrow) uint8_t[size_t{aheadSectors} * source.BytesPerSector]()) {}

bool CBlockReader::Fill(uint64_t sector, uint32_t count) {
  Sectors = 0;
  size_t got = 0;
  const size_t bytes = size_t{count} * SectorSize;
  if (!Source.ReadSectors(Buffer.get(), static_cast<uint32_t>(bytes), sector, &got)) return false;
  std::memset(Buffer.get() + got, 0, bytes - got);
  First = sector;
  Sectors = count;
  return true;
}

const uint8_t* CBlockReader::Read(uint64_t sector, uint32_t count) {
  if (!Buffer || count > Ahead) return nullptr;
  if (sector < First || sector + count > First + Sectors) {
    const auto ahead = static_cast<uint32_t>(std::min<uint64_t>(Ahead, Total - sector));
    if (!Fill(sector, std::max(ahead, count)) && !Fill(sector, count)) return nullptr;
  }
  return Buffer.get() + (sector - First) * SectorSize;
}

}  // namespace ornavel
