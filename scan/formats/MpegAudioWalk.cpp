// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/MpegAudioWalk.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ornavel {
namespace {

constexpr uint64_t kMinimumStream = 5'120;
constexpr uint64_t kTagSearchSlack = 1'048'576;
constexpr uint32_t kStepBackTries = 4;
constexpr uint64_t kId3v1Bytes = 128;
constexpr uint64_t kApeHeaderBytes = 32;
constexpr uint64_t kLyrics3Limit = 1'000'000;  // a version 2 block's size has six digits

// kbit/s by [version is MPEG-1][layer I, II, III][index]; index 0 (free format) and 15 are invalid.
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
// Hz by version bits (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1; 1 is reserved) and index.
constexpr uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

bool IsMpegAudioSync(const uint8_t* h) {
  if (h[0] != 0xFF) return false;
  const uint8_t b = h[1];
  return b == 0xE3 || b == 0xF3 || b == 0xFA || b == 0xFB || b == 0xFD;
}

uint32_t MpegAudioFrameLength(const uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;
  const int layerBits = (h[1] >> 1) & 3;  // 3 layer I, 2 layer II, 1 layer III
  if (version == 1 || layerBits == 0) return 0;
  const int layer = 3 - layerBits;  // 0 layer I, 1 layer II, 2 layer III
  const uint32_t kbps = kBitrates[version == 3][layer][h[2] >> 4];
  const int rateIndex = (h[2] >> 2) & 3;
  if (kbps == 0 || rateIndex == 3) return 0;
  const uint32_t rate = kSampleRates[version][rateIndex];
  const uint32_t padding = (h[2] >> 1) & 1;
  if (layer == 0) return (kbps * 12'000 / rate + padding) * 4;
  // Layer III frames of MPEG-2 and 2.5 carry 576 samples, half of MPEG-1's 1,152.
  const uint32_t factor = layer == 2 && version != 3 ? 72'000 : 144'000;
  return kbps * factor / rate + padding;
}

uint32_t MpegAudioStepLength(const uint8_t* h, bool afterStepBack) {
  const uint16_t pair = static_cast<uint16_t>(h[2] << 8 | h[3]);
  switch (pair) {
    case 0x706C:
      return 313;
    case 0x926C:
      return afterStepBack ? 487 : 418;
    case 0x9288:
      return 92;
    case 0xD849:
      return 256;
    default:
      return MpegAudioFrameLength(h);
  }
}

uint64_t FindFirstMpegAudioFrame(CFileWindow& window, const uint8_t* tag, bool& gone) {
  if (tag[3] >= 10) return 0;
  // The tag's size is synchsafe: seven bits a byte. Frames follow the tag (and its footer), so
  // the search starts there and never mistakes bytes of embedded cover art for a frame.
  const uint64_t tagSize = uint64_t{tag[6] & 0x7Fu} << 21 | uint64_t{tag[7] & 0x7Fu} << 14 |
                           uint64_t{tag[8] & 0x7Fu} << 7 | (tag[9] & 0x7Fu);
  const uint64_t from = 10 + tagSize + ((tag[5] & 0x10) ? 10 : 0);
  const uint64_t to = tagSize + kTagSearchSlack;
  for (uint64_t pos = from; pos < to && pos + 4 <= window.Limit();) {
    const uint64_t loadedAt = pos;
    const SWindowBytes held = window.Bytes(pos, CFileWindow::kLookAhead);
    const EWindowRead read = held.Read;
    if (read == EWindowRead::Gone) {
      gone = true;
      return 0;
    }
    if (read == EWindowRead::Unreadable) {
      pos = window.WindowEnd();
      continue;
    }
    // Search the loaded stretch in memory before loading the next.
    const uint64_t stretchEnd = window.WindowEnd() - 4;
    for (; pos < to && pos < stretchEnd && pos + 4 <= window.Limit(); ++pos) {
      const uint8_t* h = held.Data() + (pos - loadedAt);
      if (h[0] != 0xFF || h[1] == 0xD8 || h[2] == 0xFF) continue;
      if (IsMpegAudioSync(h) && MpegAudioFrameLength(h) != 0) return pos;
    }
  }
  return 0;
}

namespace {

// Whether the bytes at pos begin with text; false when they cannot be read.
bool TextAt(CFileWindow& window, uint64_t pos, std::string_view text, bool& gone) {
  uint8_t bytes[16];
  return text.size() <= sizeof bytes && window.Peek(pos, bytes, text.size(), gone) &&
         std::memcmp(bytes, text.data(), text.size()) == 0;
}

// The end of a Lyrics3 block that begins at pos: its "LYRICSEND" (version 1) or its size digits
// and "LYRICS200" (version 2); 0 when neither follows within the format's bound.
uint64_t Lyrics3End(CFileWindow& window, uint64_t pos, bool& gone) {
  const uint64_t bound = std::min(window.Limit(), pos + kLyrics3Limit);
  for (uint64_t at = pos + 11; at + 9 <= bound;) {
    const SWindowBytes held = window.Bytes(at, CFileWindow::kLookAhead);
    if (held.Read == EWindowRead::Gone) gone = true;
    if (!held.Held()) return 0;
    const uint64_t stretchEnd = std::min(window.WindowEnd(), bound) - 9;
    const uint64_t loadedAt = at;
    for (; at <= stretchEnd; ++at) {
      const uint8_t* p = held.Data() + (at - loadedAt);
      if (p[0] != 'L' || std::memcmp(p, "LYRICS", 6) != 0) continue;
      if (std::memcmp(p + 6, "END", 3) == 0 || std::memcmp(p + 6, "200", 3) == 0) return at + 9;
    }
  }
  return 0;
}

// Tags a tagger appends after the last frame, in the order they are written: APEv2 (when it
// carries its header), Lyrics3 and ID3v1. Answers the end of the last one found.
uint64_t TrailingTagsEnd(CFileWindow& window, uint64_t end, bool& gone) {
  uint8_t ape[kApeHeaderBytes];
  if (TextAt(window, end, "APETAGEX", gone) && window.Peek(end, ape, 16, gone) &&
      window.Peek(end + 16, ape + 16, 16, gone)) {
    const CByteReader header(ape, sizeof ape);
    // The stated size counts the items and the footer, not the header.
    const uint64_t tagEnd = end + kApeHeaderBytes + header.Le32(12);
    if (header.Le32(20) & 0x80000000u && tagEnd <= window.Limit()) end = tagEnd;
  }
  if (TextAt(window, end, "LYRICSBEGIN", gone)) {
    if (const uint64_t lyricsEnd = Lyrics3End(window, end, gone)) end = lyricsEnd;
  }
  if (TextAt(window, end, "TAG", gone) && end + kId3v1Bytes <= window.Limit()) end += kId3v1Bytes;
  return end;
}

}  // namespace

SMeasured WalkMpegAudioFrames(CFileWindow& window, uint64_t firstFrame) {
  uint64_t pos = firstFrame;
  uint64_t end = firstFrame;
  uint32_t failures = 0;
  bool steppedBack = false;
  bool gone = false;
  SMeasured result;
  uint8_t h[4];
  for (;;) {
    if (pos + 4 > window.Limit()) {
      // No room for another header: the frames ran to the source's end (or the 2 GiB bound).
      if (end < window.Limit() || window.Limit() < window.SourceEnd())
        result.How = window.EndPast(pos + 4);
      break;
    }
    const bool read = window.Peek(pos, h, 4, gone);
    if (gone) return {};
    const uint32_t length = read && IsMpegAudioSync(h) ? MpegAudioStepLength(h, steppedBack) : 0;
    if (length >= 4 && pos + length <= window.Limit()) {
      failures = 0;
      steppedBack = false;
      pos += length;
      end = pos;
      continue;
    }
    if (length >= 4 && failures == 0) {  // a sound header whose frame runs past what may be read
      result.How = window.EndPast(pos + length);
      break;
    }
    // Lost the chain: a frame that came out a little long hides the next header a few bytes
    // back, so look there one byte at a time.
    if (++failures >= kStepBackTries || pos <= firstFrame) {
      if (!read) result.How = EItemEnd::Estimated;  // an unreadable stretch broke the chain
      break;
    }
    --pos;
    steppedBack = true;
  }
  if (end < kMinimumStream) return {};
  result.Size = result.How == EItemEnd::Complete ? TrailingTagsEnd(window, end, gone) : end;
  if (gone) return {};
  return result;
}

}  // namespace ornavel
