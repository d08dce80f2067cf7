#pragma once
// A file's bytes on a source, addressed by their position from the file's start sector, read 63
// sectors at a time into a lent buffer through a CFileReader: bytes past its bounds read as
// zeros.

#include <cstdint>

#include "platform/ByteReader.h"
#include "scan/Scanner.h"
#include "scan/formats/FileReader.h"
#include "storage/StorageMedia.h"

namespace ornavel {

class CSectorWindow {
 public:
  static constexpr uint32_t kSectors = 63;
  static constexpr uint32_t kLookAhead = 512;  // bytes readable from a loaded position

  // buffer holds 63 sectors (the scanner's work buffer).
  CSectorWindow(const CStorageMedia& source, uint8_t* buffer, uint64_t startSector)
      : Buffer(buffer), File(source, startSector), SectorBytes(source.BytesPerSector) {}

  // False when there is no buffer or a sector size the window cannot hold.
  bool Usable() const { return Buffer != nullptr && SectorBytes >= kLookAhead; }
  uint32_t SectorSize() const { return SectorBytes; }
  // How many bytes from the start a walk may cover.
  uint64_t Limit() const { return File.Limit(); }

  // Makes the window hold [pos - lookBehind, pos + kLookAhead).
  EWindowRead Load(uint64_t pos, uint32_t lookBehind = 0);
  // The loaded byte at pos; only after Load(pos') returned Ok with pos inside its guarantee.
  const uint8_t* At(uint64_t pos) const { return Buffer + (pos - WindowStart); }
  // The loaded bytes from pos to the window's end; empty when pos lies outside the window.
  CByteReader Reader(uint64_t pos) const {
    if (!Loaded || pos < WindowStart || pos > WindowEnd()) return {};
    return CByteReader(At(pos), WindowEnd() - pos);
  }
  // First byte position past the loaded window.
  uint64_t WindowEnd() const { return WindowStart + uint64_t{kSectors} * SectorBytes; }

  // Copies count (≤ 16) bytes at pos; false when they lie past Limit() or cannot be read. gone is
  // set when the device vanished.
  bool Peek(uint64_t pos, uint8_t* out, uint32_t count, bool& gone);

 private:
  uint8_t* Buffer;
  CFileReader File;
  uint32_t SectorBytes;
  uint64_t WindowStart = 0;
  bool Loaded = false;
  bool Readable = false;
};

// The four bytes at p as a big-endian number, for comparing chunk names.
constexpr uint32_t FourCC(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}

}  // namespace ornavel
