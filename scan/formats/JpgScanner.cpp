#include "scan/formats/JpgScanner.h"

#include <cstring>
#include <new>

#include "platform/ByteReader.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

constexpr uint32_t kWindowSectors = 63;
constexpr uint32_t kClearedBytes = 32256;    // 63 × 512: all the search ever looks at
constexpr uint32_t kSlidePoint = 32253;      // the window slides 3 bytes before its end
constexpr uint32_t kMarkerLimit = 15;        // start of scan must be among the first 16 markers
constexpr uint64_t kSizeLimit = 31'457'280;  // 30 MiB
constexpr uint16_t kStartOfScan = 0xFFDA;

// A sector size above the slide point would leave the search window no room to move.
bool Measurable(const CStorageMedia& source) {
  return source.BytesPerSector <= kClearedBytes;
}

}  // namespace

int CJpgScanner::IsHeader(SectorHead p) {
  return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

bool CJpgScanner::Read(const CFileReader& file, uint32_t sectors, uint64_t at) {
  std::memset(Data.get(), 0, kClearedBytes);
  return file.Read(at - file.StartSector(), sectors, Data.get()) == EWindowRead::Ok;
}

int CJpgScanner::Validate(const CStorageMedia& source, uint64_t S, SectorHead p) {
  Data.reset();
  HeaderWord = 0;
  if (!Measurable(source)) return 0;
  const CFileReader file(source, S);
  const uint32_t ss = source.BytesPerSector;
  Data.reset(new (std::nothrow) uint8_t[size_t{kWindowSectors} * ss]());
  if (!Data || !Read(file, 3, S)) {
    Data.reset();
    return 0;
  }
  const CByteReader data(Data.get(), size_t{kWindowSectors} * ss);
  HeaderWord = CByteReader(p).Be32(0);
  // The marker after the first segment: SOI, the marker and a length that counts itself.
  const uint32_t next = data.Be16(4) + 4u;
  if (!Read(file, 3, S + next / ss) || Data[next % ss] != 0xFF) {
    Data.reset();
    return 0;
  }
  return 1;
}

uint64_t CJpgScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead) {
  auto drop = [this] {
    Data.reset();
    return uint64_t{0};
  };
  if (!Measurable(source)) return drop();
  const CFileReader file(source, S);
  const uint32_t ss = source.BytesPerSector;
  if (!Data) Data.reset(new (std::nothrow) uint8_t[size_t{kWindowSectors} * ss]());
  if (!Data) return drop();
  const CByteReader data(Data.get(), size_t{kWindowSectors} * ss);

  uint64_t W = S;
  if (!Read(file, 3, W)) return drop();
  const uint32_t first = data.Be16(4) + 4u;
  W = S + first / ss;
  uint32_t off = first % ss;
  if (!Read(file, 3, W)) return drop();

  // Walk the header's segments to the start of scan.
  uint32_t i = 0;
  if (data.Be16(off) != kStartOfScan) {
    for (uint32_t count = 1;; ++count) {
      const uint32_t next = off + 2 + data.Be16(off + 2);
      W += next / ss;
      off = next % ss;
      if (!Read(file, 3, W)) return drop();
      const uint16_t marker = data.Be16(off);
      if ((marker >> 8) != 0xFF || count > kMarkerLimit) return drop();
      if (marker == kStartOfScan) {
        i = off;
        break;
      }
    }
  }

  // Search the entropy-coded data for the end marker, 63 sectors at a time.
  if (!Read(file, kWindowSectors, W)) return drop();
  uint32_t boundary = (i / ss + 1) * ss;
  for (;;) {
    if (Data[i] == 0xFF && Data[i + 1] == 0xD9) {
      Data.reset();
      return (W - S) * ss + i + 2;
    }
    ++i;
    if (i == boundary) {
      boundary += ss;
      // Another JPEG of the same kind starting at a sector boundary ends this one.
      if (data.Be32(i) == HeaderWord) {
        Data.reset();
        return (W - S) * ss + i + 1;
      }
    }
    if (i == kSlidePoint) {
      // The new window repeats the old one's last bytes, so a straddling marker is still seen.
      W += i / ss;
      i %= ss;
      if (!Read(file, kWindowSectors, W)) {
        W += 10;  // skip the unreadable stretch and search on through the cleared buffer
        i = 0;
      }
      boundary = (i / ss + 1) * ss;
    }
    if ((W - S) * ss + i + 1 >= kSizeLimit) return drop();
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
