// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/MpegStreamWalk.h"

#include <algorithm>

#include "platform/ByteReader.h"

namespace ornavel {
namespace {

constexpr uint8_t kPackHeader = 0xBA;
constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kLastPacketCode = 0xEF;
constexpr uint8_t kSequenceEnd = 0xB7;
constexpr uint64_t kMinimumUnitBound = 65'536;

bool IsStartCode(const uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Start codes that belong to a video elementary stream: pictures, slices, user data, sequence
// headers, extensions and groups of pictures.
bool IsVideoStreamCode(uint8_t code) {
  return code <= 0xAF || code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB8;
}

}  // namespace

bool IsPlausibleProgramStream(SectorHead h) {
  for (uint32_t i = 4; i < 54; ++i) {
    if (!IsStartCode(&h[i]) || h[i + 3] < kProgramEnd || h[i + 3] > kLastPacketCode) continue;
    return i + 6u + CByteReader(h).Be16(i + 4) < 512;
  }
  return false;
}

SMeasured WalkProgramStream(CFileWindow& window) {
  uint64_t pos = 0;
  bool gone = false;
  uint8_t b[16];
  // Writers often leave out the end code (ffmpeg does): the chain of whole packs and packets
  // ending is the stream's end as well. Only a break other than that is a guess.
  SMeasured result;
  while (window.Peek(pos, b, 4, gone) && IsStartCode(b)) {
    const uint8_t code = b[3];
    if (code == kProgramEnd) return {pos + 4, EItemEnd::Complete};
    if (code < kProgramEnd || code > kLastPacketCode) break;
    if (!window.Peek(pos, b, 14, gone)) {
      result.How = EItemEnd::Estimated;
      break;
    }
    uint64_t length;
    if (code == kPackHeader) {
      if ((b[4] >> 6) == 1)
        length = 14 + (b[13] & 7);  // MPEG-2: stuffing length in the last byte
      else if ((b[4] >> 4) == 2)
        length = 12;  // MPEG-1
      else {
        result.How = EItemEnd::Estimated;  // a pack header of neither kind
        break;
      }
    } else {
      length = 6 + uint64_t{CByteReader(b).Be16(4)};
    }
    if (pos + length > window.Limit()) {
      result.How = window.EndPast(pos + length);
      break;
    }
    pos += length;
  }
  if (!gone && pos + 4 > window.Limit()) result.How = window.EndPast(pos + 4);
  result.Size = gone ? 0 : pos;
  return result;
}

uint64_t ElementaryStreamPictureBytes(SectorHead h) {
  const uint64_t width = uint64_t{h[4]} << 4 | h[5] >> 4;
  const uint64_t height = uint64_t{h[5] & 0x0Fu} << 8 | h[6];
  for (uint32_t i = 4; i + 3 < 250; ++i) {
    if (IsStartCode(&h[i]) && (h[i + 3] == 0x00 || h[i + 3] == 0x01 || h[i + 3] == 0xB8))
      return std::max<uint64_t>(width * height * 3, 1);
  }
  return 0;
}

SMeasured WalkElementaryStream(CFileWindow& window, uint64_t pictureBytes) {
  const auto guess = [](uint64_t size) { return SMeasured{size, EItemEnd::Estimated}; };
  // No unit of a stream is longer than a raw picture (headers aside): a longer stretch without a
  // start code means the stream broke off at the last one.
  const uint64_t unitBound = std::max(pictureBytes, kMinimumUnitBound);
  uint64_t unitStart = 0;
  uint64_t pos = 4;
  while (pos + 4 <= window.Limit()) {
    const uint64_t loadedAt = pos;
    const SWindowBytes held = window.Bytes(pos, CFileWindow::kLookAhead);
    const EWindowRead read = held.Read;
    if (read == EWindowRead::Gone) return {};
    const uint64_t stretchEnd = std::min(window.WindowEnd() - 3, window.Limit() - 3);
    if (read == EWindowRead::Unreadable) {
      pos = stretchEnd;
    }
    for (; pos < stretchEnd; ++pos) {
      if (pos - unitStart > unitBound) return guess(unitStart);
      const uint8_t* p = held.Data() + (pos - loadedAt);
      if (!IsStartCode(p)) continue;
      if (p[3] == kSequenceEnd) return {pos + 4, EItemEnd::Complete};
      if (!IsVideoStreamCode(p[3])) return guess(pos);  // another stream's start code follows
      unitStart = pos;
    }
    if (pos - unitStart > unitBound) return guess(unitStart);
  }
  // The stream ran on to the end of what may be read.
  return {unitStart, window.EndPast(window.Limit() + 1)};
}

}  // namespace ornavel
