#include "scan/formats/JpgScanner.h"

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

constexpr uint32_t kWindowSectors = 63;
constexpr uint32_t kSlidePoint = 32253;      // 63 × 512 less 3: the window slides before its end
constexpr uint32_t kMarkerLimit = 15;        // start of scan must be among the first 16 markers
constexpr uint64_t kSizeLimit = 31'457'280;  // 30 MiB
constexpr uint16_t kStartOfScan = 0xFFDA;

// A sector size above the slide point would leave the search window no room to move.
bool Measurable(const CStorageMedia& source) {
  return source.BytesPerSector <= kSlidePoint + 3;
}

}  // namespace

int CJpgScanner::IsHeader(SectorHead p) {
  return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

int CJpgScanner::Validate(const CStorageMedia& source, uint64_t S, SectorHead p) {
  HeaderWord = 0;
  if (!Measurable(source)) return 0;
  CFileWindow window(source, S, kWindowSectors);
  const uint32_t ss = source.BytesPerSector;
  const SWindowBytes first = window.ReadSectors(0, 3);
  if (!first.Ok()) return 0;
  HeaderWord = CByteReader(p).Be32(0);
  // The marker after the first segment: SOI, the marker and a length that counts itself.
  const uint32_t next = first.Reader().Be16(4) + 4u;
  const SWindowBytes second = window.ReadSectors(next / ss, 3);
  return second.Ok() && second.Data()[next % ss] == 0xFF ? 1 : 0;
}

uint64_t CJpgScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead) {
  if (!Measurable(source)) return 0;
  CFileWindow window(source, S, kWindowSectors);
  const uint32_t ss = source.BytesPerSector;
  // W is the window's first sector, counted from the file's start.
  uint64_t W = 0;
  SWindowBytes held = window.ReadSectors(W, 3);
  if (!held.Ok()) return 0;
  const uint32_t first = held.Reader().Be16(4) + 4u;
  W = first / ss;
  uint32_t off = first % ss;
  held = window.ReadSectors(W, 3);
  if (!held.Ok()) return 0;

  // Walk the header's segments to the start of scan.
  uint32_t i = 0;
  if (held.Reader().Be16(off) != kStartOfScan) {
    for (uint32_t count = 1;; ++count) {
      const uint32_t next = off + 2 + held.Reader().Be16(off + 2);
      W += next / ss;
      off = next % ss;
      held = window.ReadSectors(W, 3);
      if (!held.Ok()) return 0;
      const uint16_t marker = held.Reader().Be16(off);
      if ((marker >> 8) != 0xFF || count > kMarkerLimit) return 0;
      if (marker == kStartOfScan) {
        i = off;
        break;
      }
    }
  }

  // Search the entropy-coded data for the end marker, 63 sectors at a time.
  held = window.ReadSectors(W, kWindowSectors);
  if (!held.Ok()) return 0;
  uint32_t boundary = (i / ss + 1) * ss;
  for (;;) {
    const uint8_t* data = held.Data();
    if (data[i] == 0xFF && data[i + 1] == 0xD9) return W * ss + i + 2;
    ++i;
    if (i == boundary) {
      boundary += ss;
      // Another JPEG of the same kind starting at a sector boundary ends this one.
      if (held.Reader().Be32(i) == HeaderWord) return W * ss + i + 1;
    }
    if (i == kSlidePoint) {
      // The new window repeats the old one's last bytes, so a straddling marker is still seen.
      W += i / ss;
      i %= ss;
      held = window.ReadSectors(W, kWindowSectors);
      if (!held.Ok()) {
        W += 10;  // skip the unreadable stretch and search on through the cleared window
        i = 0;
      }
      boundary = (i / ss + 1) * ss;
    }
    if (W * ss + i + 1 >= kSizeLimit) return 0;
  }
}

namespace {

constexpr SRegistration kJpgRegistrations[] = {{&MakeScanner<CJpgScanner>, {0xFFD8FF, 3}}};
constexpr SSignature kJpgPatterns[] = {{0xFFD8FF, 3}};
constexpr const char* kJpgExtensions[] = {"jpg", "jpeg"};

}  // namespace

constinit const SFileType kJpgFormat = {ECategory::Photo,  "JPG, JPEG",  "JPG ,\t",
                                        kJpgRegistrations, kJpgPatterns, kJpgExtensions};

}  // namespace ornavel
