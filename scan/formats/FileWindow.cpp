// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/FileWindow.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ornavel {
// Serves byte ranges from a buffer of whole sectors, reloading when a range is not held. Bytes
// decides whether to reload, ReadSectors fills the buffer and records the outcome, and From turns
// that state into an answer. A later load overwrites the buffer, so spans handed out earlier then
// show other bytes.
uint32_t UsableSectorSize(const CStorageMedia& source) {
  const uint32_t ss = source.BytesPerSector;
  return ss >= 512 && ss <= 65536 ? ss : 0;
}

CFileWindow::CFileWindow(const CStorageMedia& source, uint64_t startSector, uint32_t sectors,
                         uint8_t* buffer)
    : File(source, startSector),
      Sectors(sectors),
      SectorBytes(source.BytesPerSector),
      Buffer(buffer) {
  if (Buffer || UsableSectorSize(source) == 0 || Sectors < 2) return;
  Own.reset(new (std::nothrow) uint8_t[WindowBytes()]);
  Buffer = Own.get();
}

SWindowBytes CFileWindow::From(uint64_t pos, uint64_t end) const {
  if (LoadRead != EWindowRead::Ok) return {LoadRead, {}};
  const std::span<const uint8_t> bytes(Buffer + (pos - WindowStart), WindowEnd() - pos);
  return {end > WindowStart + Valid ? EWindowRead::PastEnd : EWindowRead::Ok, bytes};
}

SWindowBytes CFileWindow::Bytes(uint64_t pos, uint32_t length, uint32_t lookBehind) {
  if (!Usable()) return {EWindowRead::Gone, {}};
  // A position may sit at the last byte of the window's first sector, so one sector is held back:
  // two 512-byte sectors can promise 512 bytes.
  if (length > WindowBytes() - SectorBytes) return {EWindowRead::PastEnd, {}};
  const uint64_t from = pos >= lookBehind ? pos - lookBehind : 0;
  if (Loaded && from >= WindowStart && pos + length <= WindowEnd()) return From(pos, pos + length);
  ReadSectors(from / SectorBytes, Sectors);
  return From(pos, pos + length);
}

SWindowBytes CFileWindow::ReadSectors(uint64_t first, uint32_t count) {
  if (!Usable()) return {EWindowRead::Gone, {}};
  count = std::min(count, Sectors);
  std::memset(Buffer, 0, WindowBytes());
  WindowStart = first * SectorBytes;
  size_t got = 0;
  LoadRead = File.Read(first, count, Buffer, &got);
  // An unreadable stretch counts as loaded, so further requests inside it repeat the answer
  // without another read; after Gone the next request reads again.
  Loaded = LoadRead != EWindowRead::Gone;
  Valid = got;
  if (LoadRead != EWindowRead::Ok)
    return {LoadRead, std::span<const uint8_t>(Buffer, WindowBytes())};
  return From(WindowStart, WindowStart);
}

bool CFileWindow::Peek(uint64_t pos, uint8_t* out, uint32_t count, bool& gone) {
  // With pos checked against Limit() first, the subtraction cannot wrap.
  if (count > 16 || pos > Limit() || count > Limit() - pos) return false;
  const SWindowBytes bytes = Bytes(pos, kLookAhead);
  if (bytes.Read == EWindowRead::Gone) gone = true;
  if (!bytes.Held()) return false;
  std::memcpy(out, bytes.Data(), count);
  return true;
}

}  // namespace ornavel
