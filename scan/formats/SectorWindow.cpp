/*
 * Serves reads at byte positions from one buffered run of sectors, going back to the device only
 * when the wanted range leaves that run. Peek goes through Load first and then copies from the
 * buffer.
 */
#include "scan/formats/SectorWindow.h"

#include <algorithm>
#include <cstring>

namespace ornavel {

EWindowRead CSectorWindow::Load(uint64_t pos, uint32_t lookBehind) {
  if (!Usable()) return EWindowRead::Gone;
  const uint64_t from = pos >= lookBehind ? pos - lookBehind : 0;
  if (Loaded && from >= WindowStart && pos + kLookAhead <= WindowEnd())
    return Readable ? EWindowRead::Ok : EWindowRead::Unreadable;

  const uint64_t firstSector = from / SectorBytes;
  WindowStart = firstSector * SectorBytes;
  const EWindowRead result = File.Read(firstSector, kSectors, Buffer);
  Loaded = result != EWindowRead::Gone;
  Readable = result == EWindowRead::Ok;
  return result;
}

bool CSectorWindow::Peek(uint64_t pos, uint8_t* out, uint32_t count, bool& gone) {
  // Limit() - pos is evaluated only once pos > Limit() is ruled out, so the subtraction cannot
  // wrap.
  if (count > 16 || pos > Limit() || count > Limit() - pos) return false;
  const EWindowRead result = Load(pos);
  if (result == EWindowRead::Gone) gone = true;
  if (result != EWindowRead::Ok) return false;
  std::memcpy(out, At(pos), count);
  return true;
}

}  // namespace ornavel
