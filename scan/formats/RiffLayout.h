// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The RIFF chunk as it lies in the file (AVI, WAV): a four-character name, a little-endian length
// of the data that follows the header, and for RIFF and LIST chunks a four-character type. A
// chunk's data is padded to an even length.

#include <cstdint>

#include "platform/ByteReader.h"

namespace ornavel::riff {

inline constexpr SBe32 Name{0};  // compared as a big-endian FourCC
inline constexpr SLe32 Length{4};
inline constexpr SBe32 ListType{8};  // RIFF and LIST chunks
inline constexpr uint32_t kHeader = 8;
inline constexpr uint32_t kListHeader = 12;

}  // namespace ornavel::riff
