#include "scan/formats/BmpScanner.h"

#include <algorithm>

#include "platform/ByteReader.h"

namespace ornavel {
namespace {

constexpr uint64_t kSizeCap = 62914560;   // 60 MiB
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; other header versions are not taken

}  // namespace

int CBMPScanner::IsHeader(SectorHead p) {
  return p[0] == 'B' && p[1] == 'M';
}

int CBMPScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  return CByteReader(p).Le32(6) == 0 && CByteReader(p).Le32(14) == kInfoHeaderSize;
}

uint64_t CBMPScanner::GetFileSize(const CStorageMedia&, uint64_t, SectorHead p) {
  return std::min<uint64_t>(CByteReader(p).Le32(2), kSizeCap);
}

namespace {

constexpr SRegistration kBmpRegistrations[] = {{&MakeScanner<CBMPScanner>, {0x424D, 2}}};
constexpr SSignature kBmpPatterns[] = {{0x424D, 2}};
constexpr const char* kBmpExtensions[] = {"bmp"};

}  // namespace

constinit const SFileType kBmpFormat = {ECategory::Photo,  "BMP",        "BMP \t",
                                        kBmpRegistrations, kBmpPatterns, kBmpExtensions};

}  // namespace ornavel
