// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LZNT1, the compression of NTFS compressed files: a compression unit is a sequence of chunks,
// each holding up to 4,096 bytes of output, stored as is or as LZ77 with flag bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ornavel {

inline constexpr size_t kLznt1ChunkBytes = 4096;

// Decompresses the chunks in source into destination and returns the number of bytes produced.
// Every chunk but the last stands for a full 4,096 bytes, so a short one is padded with zeros
// when another follows. Decoding stops at a zero header or a chunk of 3 bytes (size field 0), at
// a malformed chunk, or when the source or the destination is exhausted.
size_t Lznt1Decompress(std::span<const uint8_t> source, std::span<uint8_t> destination);

}  // namespace ornavel
