// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISO base-media (MP4, QuickTime) boxes the sample check reads, as they lie in the file. Every
// number is big endian. Box fields are offsets from the box's first byte; a full box's fields
// (version and flags, then the table) from its payload, the byte after the header.

#include <cstddef>
#include <cstdint>

#include "platform/ByteReader.h"

namespace ornavel::isomedia {

// --- every box: 32-bit size (1: a 64-bit size follows the type; 0: to the end of the file) -----
namespace box {
inline constexpr SBe32 Size{0};
inline constexpr SBe32 Type{4};
inline constexpr SBe64 LargeSize{8};
inline constexpr uint32_t kHeader = 8;
inline constexpr uint32_t kLargeHeader = 16;
inline constexpr uint32_t kSizeIsLarge = 1;
inline constexpr uint32_t kSizeToEnd = 0;
}  // namespace box

// --- stco (32-bit) and co64 (64-bit) chunk offsets, from the file's first byte -------------------
namespace stco {
inline constexpr SBe32 EntryCount{4};
inline constexpr size_t kEntries = 8;
inline constexpr SBe32 Offset{0};    // stco entry
inline constexpr SBe64 Offset64{0};  // co64 entry
inline constexpr uint32_t kEntryBytes = 4;
inline constexpr uint32_t kEntryBytes64 = 8;
}  // namespace stco

// --- stsc: runs of chunks with the same number of samples ---------------------------------------
namespace stsc {
inline constexpr SBe32 EntryCount{4};
inline constexpr size_t kEntries = 8;
inline constexpr SBe32 FirstChunk{0};  // numbered from 1
inline constexpr SBe32 SamplesPerChunk{4};
inline constexpr uint32_t kEntryBytes = 12;
}  // namespace stsc

// --- stsz: the samples' sizes, one for all (SampleSize != 0) or one each ------------------------
namespace stsz {
inline constexpr SBe32 SampleSize{4};
inline constexpr SBe32 SampleCount{8};
inline constexpr size_t kEntries = 12;
inline constexpr SBe32 EntrySize{0};
inline constexpr uint32_t kEntryBytes = 4;
}  // namespace stsz

// --- stsd: the sample descriptions; the first says how the track's samples start ---------------
namespace stsd {
inline constexpr SBe32 EntryCount{4};
inline constexpr size_t kFirstEntry = 8;
// A sample entry is a box: its type is the coding ("avc1", "mp4v", "jpeg"...).
inline constexpr size_t kVisualEntryChildren = 86;  // the boxes inside a visual sample entry
}  // namespace stsd

// --- avcC and hvcC, inside a visual sample entry: the width of each NAL unit's length field ------
namespace avcc {
inline constexpr SU8 LengthSizeMinusOne{4};  // low two bits
}  // namespace avcc
namespace hvcc {
inline constexpr SU8 LengthSizeMinusOne{21};  // low two bits
}  // namespace hvcc

}  // namespace ornavel::isomedia
