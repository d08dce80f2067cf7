// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file's bytes on a source, addressed by their offset from the file's start sector: the one way a
// scanner gets them. The window holds a run of sectors read through a CFileReader and reads again
// only when asked for bytes it does not hold; bytes past the file's bounds read as zeros.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/ByteReader.h"
#include "scan/Scanner.h"
#include "scan/formats/FileReader.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// The sector size a window can work with: a sector holds the 512-byte head, and a window of its
// own stays a modest allocation. 0 when there is none.
uint32_t UsableSectorSize(const CStorageMedia& source);

// Bytes asked of a window, with what their read came to.
struct SWindowBytes {
  EWindowRead Read = EWindowRead::Gone;
  std::span<const uint8_t> Bytes;  // from the asked offset to the window's end; empty unless read

  // The whole range came from the source.
  bool Ok() const { return Read == EWindowRead::Ok; }
  // The range was read, though part of it may lie past the source's end (zeros there).
  bool Held() const { return Read == EWindowRead::Ok || Read == EWindowRead::PastEnd; }
  const uint8_t* Data() const { return Bytes.data(); }
  // The bytes when the whole range came from the source; null otherwise.
  const uint8_t* Whole() const { return Ok() ? Bytes.data() : nullptr; }
  CByteReader Reader() const { return CByteReader(Bytes); }
};

class CFileWindow {
 public:
  static constexpr uint32_t kLookAhead = 512;  // bytes a walk may read from a loaded position

  // Reads `sectors` sectors at a time into buffer (sectors x sector size bytes, e.g. a scanner's
  // work buffer) or, without one, into a buffer of its own when the sector size is usable.
  CFileWindow(const CStorageMedia& source, uint64_t startSector, uint32_t sectors,
              uint8_t* buffer = nullptr);

  // False when there is no buffer or a sector size the window cannot hold.
  bool Usable() const { return Buffer != nullptr && SectorBytes >= kLookAhead; }
  uint32_t SectorSize() const { return SectorBytes; }
  uint64_t StartSector() const { return File.StartSector(); }
  // How many bytes from the start may be read.
  uint64_t Limit() const { return File.Limit(); }
  // Bytes from the start to the source's end, whatever the 2 GiB bound.
  uint64_t SourceEnd() const { return File.SectorsLeft() * SectorBytes; }
  // How a walk ended that needed bytes up to `needed` past Limit(): cut when the source ends
  // first, estimated when only the 2 GiB bound stopped it.
  EItemEnd EndPast(uint64_t needed) const {
    return needed > SourceEnd() ? EItemEnd::Cut : EItemEnd::Estimated;
  }

  // Bytes [pos, pos + length), reading the window from the sector holding pos - lookBehind when
  // they are not held. PastEnd also when length is more than the window can promise.
  SWindowBytes Bytes(uint64_t pos, uint32_t length, uint32_t lookBehind = 0);
  // Reads `count` sectors from the file's sector first into the window's start, the rest of the
  // window reading as zeros; on a failed read it is all zeros.
  SWindowBytes ReadSectors(uint64_t first, uint32_t count);
  // Copies count (<= 16) bytes at pos; false when they lie past Limit() or cannot be read. gone is
  // set when the device vanished.
  bool Peek(uint64_t pos, uint8_t* out, uint32_t count, bool& gone);
  // The held bytes from pos to the window's end, for a walk that read them with Bytes(); empty
  // when pos lies outside the window.
  CByteReader Reader(uint64_t pos) const {
    if (!Loaded || pos < WindowStart || pos > WindowEnd()) return {};
    return CByteReader(Buffer + (pos - WindowStart), WindowEnd() - pos);
  }
  // First byte offset past the window.
  uint64_t WindowEnd() const { return WindowStart + WindowBytes(); }

 private:
  uint64_t WindowBytes() const { return uint64_t{Sectors} * SectorBytes; }
  SWindowBytes From(uint64_t pos, uint64_t end) const;

  CFileReader File;
  uint32_t Sectors;
  uint32_t SectorBytes;
  std::unique_ptr<uint8_t[]> Own;
  uint8_t* Buffer;
  uint64_t WindowStart = 0;
  uint64_t Valid = 0;  // bytes the last read took from the source
  bool Loaded = false;
  EWindowRead LoadRead = EWindowRead::Gone;
};

// A walk's measurement and how its end was decided.
struct SMeasured {
  uint64_t Size = 0;
  EItemEnd How = EItemEnd::Complete;
};

// The four bytes of a chunk name as a big-endian number, for comparing with what is read.
constexpr uint32_t FourCC(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}

}  // namespace ornavel
