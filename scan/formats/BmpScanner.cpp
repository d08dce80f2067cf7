// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/BmpScanner.h"

#include <algorithm>

#include "platform/ByteReader.h"

namespace ornavel {
namespace {

constexpr uint64_t kSizeCap = 62914560;  // 60 MiB
constexpr uint32_t kFileHeaderSize = 14;

// The information-header sizes writers use: OS/2 1.x (12), Windows 3.x (40), the Adobe variants
// (52, 56), OS/2 2.x (64), and versions 4 (108) and 5 (124).
bool IsInfoHeaderSize(uint32_t size) {
  switch (size) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

}  // namespace

int CBMPScanner::IsHeader(SectorHead p) {
  return p[0] == 'B' && p[1] == 'M';
}

int CBMPScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  const CByteReader header(p);
  const uint32_t infoSize = header.Le32(14);
  // The pixels lie after both headers and inside the file.
  const uint32_t pixels = header.Le32(10);
  return header.Le32(6) == 0 && IsInfoHeaderSize(infoSize) &&
         pixels >= kFileHeaderSize + infoSize && pixels <= header.Le32(2);
}

uint64_t CBMPScanner::GetFileSize(const CStorageMedia&, uint64_t, SectorHead p) {
  const uint64_t size = CByteReader(p).Le32(2);
  MarkEnd(size > kSizeCap ? EItemEnd::Estimated : EItemEnd::Complete);
  return std::min(size, kSizeCap);
}

namespace {

constexpr SRegistration kBmpRegistrations[] = {{&MakeScanner<CBMPScanner>, {0x424D, 2}}};
constexpr SSignature kBmpPatterns[] = {{0x424D, 2}};
constexpr const char* kBmpExtensions[] = {"bmp"};

}  // namespace

constinit const SFileType kBmpFormat = {ECategory::Photo,  "BMP",        "BMP \t",
                                        kBmpRegistrations, kBmpPatterns, kBmpExtensions};

}  // namespace ornavel
