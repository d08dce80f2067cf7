// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/Lznt1.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteReader.h"

namespace ornavel {
namespace {

constexpr uint16_t kCompressedChunk = 0x8000;
constexpr uint16_t kSizeMask = 0x0FFF;

// Decodes one compressed chunk into out (at most one chunk's worth); returns the bytes produced,
// or nothing when a back-reference points before the chunk's start.
size_t DecodeChunk(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const CByteReader tokens(in);
  size_t read = 0;
  size_t written = 0;
  while (read < in.size() && written < out.size()) {
    const uint8_t flags = in[read++];
    for (int bit = 0; bit < 8 && read < in.size() && written < out.size(); ++bit) {
      if ((flags & (1 << bit)) == 0) {
        out[written++] = in[read++];
        continue;
      }
      if (in.size() - read < 2) return written;
      const uint16_t token = tokens.Le16(read);
      read += 2;
      // The further into the chunk, the more bits the offset takes from the length.
      uint32_t offsetShift = 12;
      uint32_t lengthMask = 0x0FFF;
      for (size_t p = written - 1; written > 0 && p >= 0x10; p >>= 1) {
        --offsetShift;
        lengthMask >>= 1;
      }
      const size_t offset = (token >> offsetShift) + 1u;
      const size_t length = (token & lengthMask) + 3u;
      if (offset > written) return written;
      // Byte by byte: a reference may overlap the bytes it produces.
      for (size_t i = 0; i < length && written < out.size(); ++i, ++written)
        out[written] = out[written - offset];
    }
  }
  return written;
}

}  // namespace

size_t Lznt1Decompress(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  size_t read = 0;
  size_t chunkStart = 0;  // where the current chunk's output begins
  size_t produced = 0;
  const CByteReader chunks(source);
  while (source.size() - read >= 2 && chunkStart < destination.size()) {
    const uint16_t header = chunks.Le16(read);
    const uint16_t sizeField = header & kSizeMask;
    // The end: a zero header, or a chunk of 3 bytes (the size field holds the length minus 3).
    if (sizeField == 0) break;
    const size_t dataBytes = sizeField + 1u;
    read += 2;
    if (source.size() - read < dataBytes) break;
    const auto data = source.subspan(read, dataBytes);
    read += dataBytes;
    auto out = destination.subspan(chunkStart,
                                   std::min(kLznt1ChunkBytes, destination.size() - chunkStart));
    // A chunk that follows a short one starts a full chunk further on: fill the gap.
    if (chunkStart > produced) std::memset(destination.data() + produced, 0, chunkStart - produced);
    size_t length = 0;
    if (header & kCompressedChunk) {
      length = DecodeChunk(data, out);
    } else {
      length = std::min(data.size(), out.size());
      std::memcpy(out.data(), data.data(), length);
    }
    produced = chunkStart + length;
    chunkStart += kLznt1ChunkBytes;
  }
  return produced;
}

}  // namespace ornavel
