// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/CanonCRWScanner.h"

#include <cstring>
#include <new>

#include "scan/formats/FileWindow.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

constexpr uint64_t kHeapStart = 26;  // the root heap follows the 26-byte header
// The trailer can stand no earlier than behind a root heap of two records. Files from cameras
// are megabytes long, but converted and edited ones can be a few KiB.
constexpr uint64_t kSearchFrom = kHeapStart + 2 + 2 * 10;
constexpr uint64_t kSearchEnd = 1048576 + 19922944;  // 20 MiB
constexpr uint32_t kWindowSectors = 63;
constexpr uint32_t kSkipOnError = 30;
constexpr uint16_t kRawDataTag = 0x2005;
constexpr uint16_t kJpegFromRawTag = 0x2007;

bool HasCrwMagic(const uint8_t* p) {
  static constexpr uint8_t kIntel[4] = {0x49, 0x49, 0x1A, 0x00};
  static constexpr uint8_t kMotorola[4] = {0x4D, 0x4D, 0x00, 0x1A};
  return std::memcmp(p, kIntel, 4) == 0 || std::memcmp(p, kMotorola, 4) == 0;
}

}  // namespace

uint32_t CCanonCRWScanner::Read32(const CByteReader& bytes, size_t at) const {
  return BigEndian ? bytes.Be32(at) : bytes.Le32(at);
}
uint16_t CCanonCRWScanner::Read16(const CByteReader& bytes, size_t at) const {
  return BigEndian ? bytes.Be16(at) : bytes.Le16(at);
}

int CCanonCRWScanner::IsHeader(SectorHead p) {
  BigEndian = !(p[0] == 'I' && p[1] == 'I');
  return HasCrwMagic(p.data());
}

int CCanonCRWScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  BigEndian = !(p[0] == 'I' && p[1] == 'I');
  return std::memcmp(&p[6], "HEAPCCDR", 8) == 0;
}

bool CCanonCRWScanner::TakeRootTable(const CStorageMedia& source, uint64_t S, uint64_t pos,
                                     uint32_t records) {
  // The table may lie partly in the previous window; read it on its own.
  CFileWindow window(source, S, 3);
  const uint8_t* table = window.Bytes(pos - (2 + 10 * records), 2 + 10 * records).Whole();
  if (!table) return false;
  const CByteReader fields(table, 2 + 10 * records);
  if (Read16(fields, 0) != records) return false;
  if (Read16(fields, 2) != kRawDataTag || Read16(fields, 12) != kJpegFromRawTag) return false;
  const uint64_t jpegAt = kHeapStart + Read32(fields, 18);
  const uint32_t ss = source.BytesPerSector;
  PreviewSector = S + jpegAt / ss;
  PreviewOffset = static_cast<int>(jpegAt % ss);
  PreviewSize = Read32(fields, 14);
  return true;
}

uint64_t CCanonCRWScanner::CutShort(uint64_t end) {
  // The header is certain (byte order, the heap's offset, "HEAPCCDR"); what the heap held up to
  // here is kept, its trailer lost with the rest.
  MarkEnd(EItemEnd::Cut);
  return end;
}

uint64_t CCanonCRWScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead p) {
  PreviewSector = PreviewSize = 0;
  PreviewOffset = 0;
  BigEndian = !(p[0] == 'I' && p[1] == 'I');
  const uint32_t ss = UsableSectorSize(source);
  if (ss == 0) return 0;
  const uint32_t windowBytes = kWindowSectors * ss;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[windowBytes]);
  if (!data) return 0;
  const CByteReader bytes(data.get(), windowBytes);
  const CFileReader file(source, S);

  // Windows overlap by one sector so that a value straddling two reads is still seen whole.
  uint64_t sector = kSearchFrom / ss;  // relative to the file's start
  uint32_t i = kSearchFrom % ss;
  const uint64_t limit = kSearchEnd;
  while (sector * ss < limit) {
    size_t got = 0;
    if (file.Read(sector, kWindowSectors, data.get(), &got) != EWindowRead::Ok) {
      sector += kSkipOnError;
      i = 0;
      continue;
    }
    if (got < 4) return CutShort(sector * ss + got);  // the source ended
    const uint32_t scanEnd = got == windowBytes ? windowBytes - ss : static_cast<uint32_t>(got - 3);
    for (; i < scanEnd; ++i) {
      const uint64_t pos = sector * ss + i;
      if (pos >= limit) return 0;
      // Another CRW starting on a sector boundary: this one was cut short.
      if (i % ss == 0 && HasCrwMagic(&data[i])) return CutShort(pos);
      const uint32_t u = Read32(bytes, i);
      if (u == 0) continue;
      for (uint32_t records = 2; records <= 4; ++records) {
        if (pos == uint64_t{u} + kHeapStart + 2 + 10 * records &&
            TakeRootTable(source, S, pos, records)) {
          MarkEnd(EItemEnd::Complete);  // the root heap's trailer
          return pos + 4;
        }
      }
    }
    if (got < windowBytes) return CutShort(sector * ss + got);  // the source ended
    sector += kWindowSectors - 1;
    i -= (kWindowSectors - 1) * ss;
  }
  return 0;
}

namespace {

constexpr SRegistration kCrwRegistrations[] = {{&MakeScanner<CCanonCRWScanner>, {0x49491A00, 4}},
                                               {&MakeScanner<CCanonCRWScanner>, {0x4D4D001A, 4}}};
constexpr SSignature kCrwPatterns[] = {{0x49491A00, 4}, {0x4D4D001A, 4}};
constexpr const char* kCrwExtensions[] = {"crw"};

}  // namespace

constinit const SFileType kCrwFormat = {ECategory::Photo,  "CRW",        "CRW,\t",
                                        kCrwRegistrations, kCrwPatterns, kCrwExtensions};

}  // namespace ornavel
