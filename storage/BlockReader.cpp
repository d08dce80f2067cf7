#include "storage/BlockReader.h"

#include <algorithm>
#include <new>

#include "platform/SystemError.h"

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
  if (!Source.ReadSectors(Buffer.get(), count * SectorSize, sector)) return false;
  First = sector;
  Sectors = count;
  return true;
}

bool CBlockReader::FillSectorBySector(uint64_t sector, uint32_t count) {
  Sectors = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // A bad sector is left as zeros; a source that is gone or refused ends the block.
    if (!Source.ReadSectors(Buffer.get() + size_t{i} * SectorSize, SectorSize, sector + i, nullptr,
                            ECache::Bypass)) {
      const uint32_t error = GetLastSystemError();
      if (error == kErrorDeviceGone || error == kErrorAccessDenied) return false;
    }
  }
  First = sector;
  Sectors = count;
  return true;
}

const uint8_t* CBlockReader::Read(uint64_t sector, uint32_t count) {
  if (!Buffer || count > Ahead) return nullptr;
  if (sector < First || sector + count > First + Sectors) {
    const auto ahead = static_cast<uint32_t>(std::min<uint64_t>(Ahead, Total - sector));
    const uint32_t n = std::max(ahead, count);
    if (!Fill(sector, n) && !FillSectorBySector(sector, n)) return nullptr;
  }
  return Buffer.get() + (sector - First) * SectorSize;
}

}  // namespace ornavel
