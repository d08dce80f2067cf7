// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/FujiRAFScanners.h"

#include <cstring>

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"

namespace ornavel {
namespace {

// Recognises a RAF by its signature and an embedded TIFF header, then derives the file's size and
// the JPEG preview's place from big-endian header fields. Nothing beyond the header is read, so
// the size is only as good as those fields.
constexpr uint64_t kCapAbove = 41943040;    // 40 MiB
constexpr uint64_t kCappedSize = 31457280;  // 30 MiB

bool HasTiffHeader(const uint8_t* p) {
  static constexpr uint8_t kIntel[4] = {0x49, 0x49, 0x2A, 0x00};
  static constexpr uint8_t kMotorola[4] = {0x4D, 0x4D, 0x00, 0x2A};
  return std::memcmp(p, kIntel, 4) == 0 || std::memcmp(p, kMotorola, 4) == 0;
}

}  // namespace

int CFujiRAFScanners::IsHeader(SectorHead p) {
  return std::memcmp(p.data(), "FUJI", 4) == 0;
}

int CFujiRAFScanners::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  // The embedded JPEG's Exif TIFF header sits at 120 or 160, depending on the header version.
  return std::memcmp(p.data(), "FUJIFILMCCD-RAW", 15) == 0 &&
         (HasTiffHeader(&p[120]) || HasTiffHeader(&p[160]));
}

uint64_t CFujiRAFScanners::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead p) {
  // Cleared first, so the early return below leaves no preview from a previous call.
  PreviewSector = PreviewSize = 0;
  PreviewOffset = 0;
  const uint32_t ss = UsableSectorSize(source);
  if (ss == 0) return 0;

  const uint32_t jpegOffset = CByteReader(p).Be32(84), jpegLength = CByteReader(p).Be32(88);
  const uint32_t cfaHeaderOffset = CByteReader(p).Be32(100),
                 cfaHeaderLength = CByteReader(p).Be32(104);
  const uint32_t cfaOffset = CByteReader(p).Be32(128), cfaLength = CByteReader(p).Be32(132);

  // Widened to 64 bits because two 32-bit fields can add up past 4 GiB.
  uint64_t size = uint64_t{cfaHeaderOffset} + cfaHeaderLength;
  // When the CFA data starts exactly where the CFA header ends, its own end is the file's end:
  // header at 1000 with length 200, data at 1200 with length 5000, gives 6200.
  if (size == cfaOffset) {
    size = uint64_t{cfaOffset} + cfaLength;
    MarkEnd(EItemEnd::Complete);  // the raw data is the file's last part
  } else if (cfaLength == cfaHeaderLength)
    size += cfaLength;
  // Runs after the layout test, so an oversized result is marked estimated even if it was just
  // marked complete.
  if (size > kCapAbove) {
    size = kCappedSize;
    MarkEnd(EItemEnd::Estimated);
  }

  // The byte offset is split into a sector and a remainder: 1300 with 512-byte sectors is sector S
  // + 2, offset 276.
  PreviewSector = S + jpegOffset / ss;
  PreviewOffset = static_cast<int>(jpegOffset % ss);
  PreviewSize = jpegLength;
  return size;
}

namespace {

constexpr SRegistration kRafRegistrations[] = {{&MakeScanner<CFujiRAFScanners>, {0x46554A49, 4}}};
constexpr SSignature kRafPatterns[] = {{0x46554A49, 4}};
constexpr const char* kRafExtensions[] = {"raf"};

}  // namespace

constinit const SFileType kRafFormat = {ECategory::Photo,  "RAF",        "RAF,\t",
                                        kRafRegistrations, kRafPatterns, kRafExtensions};

}  // namespace ornavel
