#include "scan/formats/MpegAudioWalk.h"

namespace ornavel {
namespace {

constexpr uint64_t kMinimumStream = 5'120;
constexpr uint64_t kTagSearchSlack = 1'048'576;
constexpr uint32_t kStepBackTries = 4;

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
  uint32_t length = kbps * factor / rate + padding;
  if (h[1] == 0xE3) --length;
  return length;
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

uint64_t WalkMpegAudioFrames(CFileWindow& window, uint64_t firstFrame) {
  uint64_t pos = firstFrame;
  uint64_t end = firstFrame;
  uint32_t failures = 0;
  bool steppedBack = false;
  bool gone = false;
  uint8_t h[4];
  while (pos + 4 <= window.Limit()) {
    const bool read = window.Peek(pos, h, 4, gone);
    if (gone) return 0;
    const uint32_t length = read && IsMpegAudioSync(h) ? MpegAudioStepLength(h, steppedBack) : 0;
    if (length >= 4 && pos + length <= window.Limit()) {
      failures = 0;
      steppedBack = false;
      pos += length;
      end = pos;
      continue;
    }
    // Lost the chain: a frame that came out a little long hides the next header a few bytes
    // back, so look there one byte at a time.
    if (++failures >= kStepBackTries || pos <= firstFrame) break;
    --pos;
    steppedBack = true;
  }
  return end < kMinimumStream ? 0 : end;
}

}  // namespace ornavel
