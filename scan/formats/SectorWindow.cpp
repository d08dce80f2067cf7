#include "scan/formats/SectorWindow.h"

#include <algorithm>
#include <cstring>

#include "platform/SystemError.h"

namespace ornavel {

CSectorWindow::CSectorWindow(const CStorageMedia& source, uint8_t* buffer, uint64_t startSector,
                             CReadSectors read)
    : Buffer(buffer), StartSector(startSector), Read(std::move(read)) {
  if (source.BytesPerSector == 0) {
    Buffer = nullptr;
    return;
  }
  SectorBytes = source.BytesPerSector;
  const uint64_t total = source.TotalSectors;
  const uint64_t left = total > startSector ? total - startSector : 0;
  LimitBytes = left <= kWalkLimit / SectorBytes ? left * SectorBytes : kWalkLimit;
  if (!Read) {
    Read = [&source](uint8_t* out, uint32_t bytes, uint64_t sector) {
      return source.ReadSectors(out, bytes, sector);
    };
  }
}

EWindowRead CSectorWindow::Load(uint64_t pos, uint32_t lookBehind) {
  if (!Usable()) return EWindowRead::Gone;
  const uint64_t from = pos >= lookBehind ? pos - lookBehind : 0;
  if (Loaded && from >= WindowStart && pos + kLookAhead <= WindowEnd())
    return Readable ? EWindowRead::Ok : EWindowRead::Unreadable;

  const uint64_t firstSector = from / SectorBytes;
  WindowStart = firstSector * SectorBytes;
  std::memset(Buffer, 0, size_t{kSectors} * SectorBytes);
  Loaded = true;
  Readable = true;
  const uint64_t limitSectors = (LimitBytes + SectorBytes - 1) / SectorBytes;
  if (firstSector >= limitSectors) return EWindowRead::Ok;  // nothing left to read: zeros
  const uint32_t count =
      static_cast<uint32_t>(std::min<uint64_t>(kSectors, limitSectors - firstSector));
  if (Read(Buffer, count * SectorBytes, StartSector + firstSector)) return EWindowRead::Ok;

  const uint32_t error = GetLastSystemError();
  Loaded = false;
  if (error == kErrorAccessDenied || error == kErrorDeviceGone) return EWindowRead::Gone;
  Loaded = true;
  Readable = false;
  std::memset(Buffer, 0, size_t{kSectors} * SectorBytes);
  return EWindowRead::Unreadable;
}

bool CSectorWindow::Peek(uint64_t pos, uint8_t* out, uint32_t count, bool& gone) {
  if (count > 16 || pos > LimitBytes || count > LimitBytes - pos) return false;
  const EWindowRead result = Load(pos);
  if (result == EWindowRead::Gone) gone = true;
  if (result != EWindowRead::Ok) return false;
  std::memcpy(out, At(pos), count);
  return true;
}

}  // namespace ornavel
