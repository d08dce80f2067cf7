// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/JpgScanner.h"

#include <algorithm>

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"
#include "scan/formats/JpegDecode.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

constexpr uint32_t kWindowSectors = 63;
constexpr uint32_t kSlidePoint = 32253;      // 63 × 512 less 3: the window slides before its end
constexpr uint32_t kMarkerLimit = 15;        // start of scan must be among the first 16 markers
constexpr uint64_t kSizeLimit = 31'457'280;  // 30 MiB
constexpr uint16_t kStartOfScan = 0xFFDA;
constexpr uint8_t kEndOfImage = 0xD9;

bool IsRestart(uint8_t marker) {
  return marker >= 0xD0 && marker <= 0xD7;
}

// Segments that may stand between two scans: tables, restart interval, line count, another scan's
// header, comments and application data.
bool IsSegmentBetweenScans(uint8_t marker) {
  switch (marker) {
    case 0xC4:  // Huffman tables
    case 0xCC:  // arithmetic-coding conditioning
    case 0xDA:  // start of scan
    case 0xDB:  // quantisation tables
    case 0xDC:  // number of lines
    case 0xDD:  // restart interval
    case 0xFE:  // comment
      return true;
    default:
      return marker >= 0xE0 && marker <= 0xEF;  // APPn
  }
}

// A sector size above the slide point would leave the search window no room to move.
bool Measurable(const CStorageMedia& source) {
  return source.BytesPerSector <= kSlidePoint + 3;
}

}  // namespace

int CJpgScanner::IsHeader(SectorHead p) {
  return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

int CJpgScanner::Validate(const CStorageMedia& source, uint64_t S, SectorHead) {
  if (!Measurable(source)) return 0;
  CFileWindow window(source, S, kWindowSectors);
  const uint32_t ss = source.BytesPerSector;
  const SWindowBytes first = window.ReadSectors(0, 3);
  if (!first.Ok()) return 0;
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

  // Search the scan data for the end marker. Marker segments between the scans of a progressive
  // or multi-scan file are stepped over by their lengths; any other marker, a new start of image
  // among them, breaks the structure: the file was cut there, and what follows is another's.
  uint64_t pos = W * ss + i;
  if (window.ReadSectors(W, kWindowSectors).Read == EWindowRead::Gone)
    return 0;  // the whole window
  for (;;) {
    if (pos >= kSizeLimit) return 0;
    if (pos + 2 > window.Limit()) {
      MarkEnd(EItemEnd::Cut);  // the source ends inside the scan data
      return window.Limit();
    }
    const SWindowBytes held = window.Bytes(pos, 4);
    if (held.Read == EWindowRead::Gone) return 0;
    if (held.Read == EWindowRead::Unreadable) {
      pos += uint64_t{10} * ss;  // skip the unreadable stretch and search on
      continue;
    }
    const uint8_t* data = held.Data();
    const size_t n = held.Bytes.size();
    size_t k = 0;
    while (k + 3 < n && data[k] != 0xFF)
      ++k;
    if (k + 3 >= n) {
      pos += std::max<size_t>(k, 1);
      continue;
    }
    pos += k;
    const uint8_t marker = data[k + 1];
    if (marker == 0xFF) {
      pos += 1;  // a fill byte; the marker follows
    } else if (marker == 0x00 || IsRestart(marker)) {
      pos += 2;
    } else if (marker == kEndOfImage) {
      // The structure closed; complete only when its data decodes to the last line.
      MarkCompleteIf(&JpegCheckAt);
      return pos + 2;
    } else if (IsSegmentBetweenScans(marker)) {
      pos += 2 + CByteReader(held.Bytes.subspan(k)).Be16(2);
    } else {
      // Where the data stopped being this image's, and so where its rest may be sought from.
      MarkChecked(EItemEnd::Cut, &JpegCheckAt);
      return pos;
    }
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
