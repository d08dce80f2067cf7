// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The partition tables a disk may start with, as they lie on disk: the MBR in sector 0 and the
// GPT header and entries it protects. Every number is little endian; offsets are from the
// structure's first byte. libblkid reads them (platform/Partitions.h); the tests name these fields
// to bend a table as a hostile card may.

#include <cstddef>
#include <cstdint>

#include "platform/ByteReader.h"

namespace ornavel::partition {

// --- MBR: sector 0, four primary entries ---------------------------------------------------------
namespace mbr {
inline constexpr size_t kSize = 512;
inline constexpr size_t kFirstEntry = 446;
inline constexpr size_t kEntrySize = 16;
inline constexpr size_t kEntries = 4;
inline constexpr uint16_t kSignature = 0xAA55;
inline constexpr uint8_t kGptProtective = 0xEE;  // the whole disk belongs to a GPT

inline constexpr SLe16 Signature{510};  // kSignature
}  // namespace mbr

namespace mbrentry {
inline constexpr SU8 Type{4};            // 0: unused; 0x05, 0x0F, 0x85: extended
inline constexpr SLe32 FirstSector{8};   // LBA of the partition's first sector
inline constexpr SLe32 SectorCount{12};  // its length in sectors
}  // namespace mbrentry

// --- GPT header: LBA 1 ---------------------------------------------------------------------------
namespace gpt {
inline constexpr SBytesField Signature{0, 8};  // "EFI PART"
inline constexpr SLe64 EntriesLba{72};         // first sector of the entry array
inline constexpr SLe32 EntryCount{80};         // entries in the array, used or not
inline constexpr SLe32 EntrySize{84};          // bytes of one entry: 128 or a larger power of two
}  // namespace gpt

namespace gptentry {
inline constexpr SBytesField TypeGuid{0, 16};  // all zeros: unused
inline constexpr SLe64 FirstLba{32};
inline constexpr SLe64 LastLba{40};  // inclusive
}  // namespace gptentry

}  // namespace ornavel::partition
