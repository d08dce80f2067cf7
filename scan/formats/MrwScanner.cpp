// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/MrwScanner.h"

#include <cstring>

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"

namespace ornavel {
namespace {

// Measures an MRW by stepping through its named header blocks until PRD, whose fields give the
// pixel count and the storage mode. The size is then the header length plus the raw data computed
// from them. On the way the walk looks at the sector boundaries it passes for the start of another
// MRW, and gives up with size 0 if it meets one.
constexpr uint32_t kWindowSectors = 63;
constexpr uint64_t kWalkLimit = 12582912;  // 12 MiB
constexpr uint64_t kFirstBlock = 8;

bool HasMrwMagic(const uint8_t* p) {
  return p[0] == 0 && p[1] == 'M' && p[2] == 'R' && p[3] == 'M';
}

// A block name is a zero byte and three letters, so the comparison starts at the second byte.
bool IsKnownBlock(const uint8_t* p) {
  if (p[0] != 0) return false;
  for (const char* name : {"PRD", "TTW", "WBG", "RIF", "PAD"})
    if (std::memcmp(p + 1, name, 3) == 0) return true;
  return false;
}

}  // namespace

int CMrwScanner::IsHeader(SectorHead p) {
  HeaderLength = CByteReader(p).Be32(4);
  BlockCursor = 0;
  return HasMrwMagic(p.data());
}

int CMrwScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  return IsKnownBlock(&p[8]);
}

uint64_t CMrwScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead p) {
  HeaderLength = CByteReader(p).Be32(4);
  const uint32_t ss = UsableSectorSize(source);
  // The sector size is a divisor below, so zero has to leave here.
  if (ss == 0) return 0;
  CFileWindow window(source, S, kWindowSectors);
  uint64_t checkedSector = 0;  // the file's own first sector needs no check

  for (BlockCursor = kFirstBlock; BlockCursor + 8 <= kWalkLimit;) {
    // Another MRW starting on a sector boundary the walk has reached: this one was cut short.
    const uint64_t lastSector = (BlockCursor + 7) / ss;
    // Starting after checkedSector looks at each boundary once. With 512-byte sectors a block at
    // 1,020 gives (1,020 + 7) / 512 = 2, so sectors 1 and 2 are checked before the block's eight
    // bytes, which straddle the second boundary, are used.
    for (uint64_t k = checkedSector + 1; k <= lastSector; ++k) {
      // A vanished or forbidden drive ends the measurement; other read errors are stepped over.
      const SWindowBytes boundary = window.Bytes(k * ss, 4);
      if (boundary.Read == EWindowRead::Gone) return 0;
      if (boundary.Ok() && HasMrwMagic(boundary.Data())) return 0;
    }
    checkedSector = lastSector;

    const SWindowBytes read = window.Bytes(BlockCursor, 8);
    if (read.Read == EWindowRead::Gone) return 0;
    const uint8_t* block = read.Whole();
    // An unreadable or unknown block ends the walk, and the size is what the blocks before it
    // cover.
    if (!block || !IsKnownBlock(block)) return BlockCursor;
    if (std::memcmp(block + 1, "PRD", 3) == 0) {
      const uint8_t* prd = window.Bytes(BlockCursor, 27).Whole();
      if (!prd) return 0;
      const CByteReader fields(prd, 27);
      // Widening the first factor keeps the product of two 16-bit values out of int, which 65,535
      // * 65,535 would overflow.
      const uint64_t pixels = uint64_t{fields.Be16(16)} * fields.Be16(18);
      const uint64_t dataStart = uint64_t{HeaderLength} + 8;
      MarkEnd(EItemEnd::Complete);  // the raw data follows the header directly
      // For 2,000 by 3,000 pixels, 'Y' adds 9,000,000 bytes to dataStart and 'R' adds 12,000,000.
      // Any other mode leaves the data length unknown, so the Complete mark set above is replaced.
      switch (prd[26]) {
        case 'Y':  // packed 12-bit
          return dataStart + pixels * 3 / 2;
        case 'R':
          return dataStart + pixels * 2;
        default:
          MarkEnd(EItemEnd::Estimated);
          return 0;
      }
    }
    // The stated length leaves out the eight bytes of name and length. Adding them moves the
    // cursor forward even for an empty block, and the 64-bit sum cannot wrap.
    BlockCursor += uint64_t{CByteReader(block, 8).Be32(4)} + 8;
  }
  return 0;
}

namespace {

constexpr SRegistration kMrwRegistrations[] = {{&MakeScanner<CMrwScanner>, {0x4D524D, 4}}};
constexpr SSignature kMrwPatterns[] = {{0x4D524D, 4}};
constexpr const char* kMrwExtensions[] = {"mrw"};

}  // namespace

constinit const SFileType kMrwFormat = {ECategory::Photo,  "MRW",        "MRW,\t",
                                        kMrwRegistrations, kMrwPatterns, kMrwExtensions};

}  // namespace ornavel
