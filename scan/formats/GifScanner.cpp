// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/GifScanner.h"

#include <cstring>
#include <optional>

#include "scan/formats/FileWindow.h"

namespace ornavel {
namespace {

constexpr uint64_t kScreenEnd = 13;  // signature 6 + logical screen descriptor 7
// A run of zero bytes is walked one byte at a time; without a bound an empty stretch of a drive
// would be walked to its end.
constexpr uint64_t kWalkLimit = 94371840;  // 90 MiB

uint64_t ColourTableBytes(uint8_t flags) {
  return flags & 0x80 ? 3ull << ((flags & 7) + 1) : 0;
}

}  // namespace

int CGIFScanner::IsHeader(SectorHead p) {
  return std::memcmp(p.data(), "GIF", 3) == 0;
}

int CGIFScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  return std::memcmp(p.data() + 3, "87a", 3) == 0 || std::memcmp(p.data() + 3, "89a", 3) == 0;
}

uint64_t CGIFScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead) {
  CFileWindow window(source, S, 2);
  auto at = [&window](uint64_t pos) -> std::optional<uint8_t> {
    const uint8_t* p = pos < kWalkLimit ? window.Bytes(pos, 1).Whole() : nullptr;
    if (!p) return std::nullopt;
    return *p;
  };
  const auto screenFlags = at(10);
  if (!screenFlags) return 0;
  uint64_t pos = kScreenEnd + ColourTableBytes(*screenFlags);

  for (;;) {
    const auto block = at(pos);
    if (!block) return 0;
    switch (*block) {
      case 0:
        ++pos;
        break;
      case '!': {
        // Introducer, label and the first sub-block; then at most one more sub-block.
        const auto first = at(pos + 2);
        if (!first) return 0;
        pos += *first + 3;
        const auto second = at(pos);
        if (!second) return 0;
        if (*second != 0) pos += *second + 1;
        break;
      }
      case ',': {
        const auto flags = at(pos + 9);
        if (!flags) return 0;
        pos += 10 + ColourTableBytes(*flags) + 1;  // descriptor, local table, LZW code size
        for (;;) {
          const auto length = at(pos);
          if (!length) return 0;
          ++pos;
          if (*length == 0) break;
          pos += *length;
        }
        break;
      }
      case ';':
        MarkEnd(EItemEnd::Complete);
        return pos + 1;
      default:
        return pos + UsableSectorSize(source);  // an unknown block: up to a sector more
    }
  }
}

namespace {

constexpr SRegistration kGifRegistrations[] = {{&MakeScanner<CGIFScanner>, {0x474946, 3}}};
constexpr SSignature kGifPatterns[] = {{0x474946, 3}};
constexpr const char* kGifExtensions[] = {"gif"};

}  // namespace

constinit const SFileType kGifFormat = {ECategory::Photo,  "GIF",        "GIF,\t",
                                        kGifRegistrations, kGifPatterns, kGifExtensions};

}  // namespace ornavel
