/*
 * Serves byte ranges of a file from one buffer of consecutive sectors. The first request settles
 * the sector size and allocates the buffer; later ones reuse it and read again, from the sector
 * holding pos, only when the range is not covered. A returned pointer lasts until the next refill
 * overwrites the buffer.
 */
#include "scan/formats/PhotoWindow.h"

#include <new>

namespace ornavel::photo {

uint32_t UsableSectorSize(const CStorageMedia& source) {
  const uint32_t ss = source.BytesPerSector;
  return ss >= 512 && ss <= 65536 ? ss : 0;
}

const uint8_t* CFileWindow::Bytes(uint64_t pos, uint32_t length) {
  Failed = false;
  if (!Data) {
    SectorSize = UsableSectorSize(File.Source());
    // One sector is kept spare because a range may start anywhere in the first: with two 512-byte
    // sectors, 512 bytes from offset 511 end at 1023, still inside the 1024 held.
    if (SectorSize == 0 || Sectors < 2 || length > uint64_t{Sectors - 1} * SectorSize)
      return nullptr;
    Data.reset(new (std::nothrow) uint8_t[size_t{Sectors} * SectorSize]);
    if (!Data) return nullptr;
  }
  if (length > uint64_t{Sectors - 1} * SectorSize) return nullptr;
  const uint64_t sector = pos / SectorSize;
  const uint64_t end = pos + length;
  const uint64_t heldFrom = Loaded * uint64_t{SectorSize};
  if (Loaded == UINT64_MAX || pos < heldFrom || end > heldFrom + size_t{Sectors} * SectorSize) {
    // Forgotten before the read, so that after a failure the next call reads again instead of
    // trusting a half-overwritten buffer.
    Loaded = UINT64_MAX;
    size_t got = 0;
    if (File.Read(sector, Sectors, Data.get(), &got) != EWindowRead::Ok) {
      Failed = true;
      return nullptr;
    }
    Loaded = sector;
    Valid = got;
  }
  const uint64_t offset = pos - Loaded * uint64_t{SectorSize};
  if (offset + length > Valid) return nullptr;
  return Data.get() + offset;
}

}  // namespace ornavel::photo
