// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FAT12, FAT16 and FAT32 structures this reader looks at, as they lie on disk. Every number is
// little endian; offsets are from the structure's first byte. Only the fields the reader uses are
// named.

#include <cstddef>
#include <cstdint>

#include "platform/ByteReader.h"

namespace ornavel::fat {

// --- boot sector: the BIOS parameter block, common to FAT12, FAT16 and FAT32 ---------------------
namespace boot {
inline constexpr size_t kSize = 512;

inline constexpr SU8 JumpOpcode{0};          // first byte of the jump to the boot code; never 0
inline constexpr SU8 JumpFiller{2};          // 0x90 (NOP) after the two-byte short jump
inline constexpr SLe16 BytesPerSector{11};   // 512, 1024, 2048 or 4096
inline constexpr SU8 SectorsPerCluster{13};  // 1 or a power of two
inline constexpr SLe16 ReservedSectors{14};  // sectors before the first FAT, boot sector included
inline constexpr SU8 FatCount{16};           // copies of the FAT: 2
inline constexpr SLe16 RootEntries{17};      // FAT12/16: 32-byte entries of the fixed root folder
inline constexpr SLe16 TotalSectors16{19};   // the volume's sectors when they fit, else 0
inline constexpr SU8 Media{21};              // media descriptor, repeated in FAT entry 0: 0xF8
inline constexpr SLe16 SectorsPerFat16{22};  // FAT12/16: sectors of one FAT; FAT32: 0
inline constexpr SLe32 TotalSectors32{32};   // the volume's sectors when TotalSectors16 is 0
}  // namespace boot

// --- boot sector: the FAT12 and FAT16 extended part
// -----------------------------------------------
namespace boot16 {
inline constexpr SBytesField FileSystemType{54, 8};  // "FAT12   ", "FAT16   "; informative only
}  // namespace boot16

// --- boot sector: the FAT32 extended part --------------------------------------------------------
namespace boot32 {
inline constexpr SLe32 SectorsPerFat32{36};          // sectors of one FAT
inline constexpr SLe32 RootCluster{44};              // first cluster of the root folder: 2
inline constexpr SLe16 FsInfoSector{48};             // sector of the FSInfo structure: 1
inline constexpr SLe16 BackupBootSector{50};         // sector of the boot sector's copy: 6
inline constexpr SBytesField FileSystemType{82, 8};  // "FAT32   "; informative only
}  // namespace boot32

// --- FSInfo sector (FAT32): the free-cluster hints
namespace fsinfo {
inline constexpr SLe32 NextFree{492};  // where to look for a free cluster; 0xFFFFFFFF unknown
}  // namespace fsinfo

// --- FAT: one entry per cluster from cluster 0: 12 bits (FAT12, two entries in three bytes), 16
// (FAT16) or 32 (FAT32, top 4 bits kept)
// -----------------------------------------------------------
namespace table {
inline constexpr uint32_t kFirstCluster = 2;  // entries 0 and 1 are reserved
inline constexpr uint32_t kFree = 0;
inline constexpr uint32_t kFat12Mask = 0x0FFF;
inline constexpr uint32_t kFat32Mask = 0x0FFFFFFF;
// Entry 0 holds the media descriptor in its low byte and ones above it.
inline constexpr uint32_t kFat12Entry0High = 0x0F00;
inline constexpr uint32_t kFat16Entry0High = 0xFF00;
inline constexpr uint32_t kFat32Entry0High = 0x0FFFFF00;
// From here on: reserved values, then bad cluster, then the chain's end.
inline constexpr uint32_t kFat12Reserved = 0x0FF0;
inline constexpr uint32_t kFat16Reserved = 0xFFF0;
inline constexpr uint32_t kFat32Reserved = 0x0FFFFFF0;
inline constexpr uint32_t kFat12Bad = 0x0FF7;
inline constexpr uint32_t kFat16Bad = 0xFFF7;
inline constexpr uint32_t kFat32Bad = 0x0FFFFFF7;
// The cluster count alone makes the FAT's type: fewer than kFat12Clusters a FAT12 volume, then
// fewer than kFat16Clusters a FAT16 one, else FAT32.
inline constexpr uint32_t kFat12Clusters = 4085;
inline constexpr uint32_t kFat16Clusters = 65525;

// Where entry n of a FAT of bits-bit entries begins, from the table's first byte.
inline constexpr uint64_t EntryByte(uint32_t bits, uint64_t n) {
  return n * bits / 8;
}
// The bytes one entry's read takes (a FAT12 entry lies within the two bytes at its place).
inline constexpr uint32_t EntryReadBytes(uint32_t bits) {
  return bits == 32 ? 4 : 2;
}
// The table's bytes for count entries.
inline constexpr uint64_t TableBytes(uint32_t bits, uint64_t count) {
  return (count * bits + 7) / 8;
}
// Entry n, from the EntryReadBytes(bits) bytes at its place in bytes: an even FAT12 entry is the
// low 12 bits of its two bytes, an odd one the high 12.
inline uint32_t EntryValue(uint32_t bits, uint64_t n, const CByteReader& bytes, size_t at) {
  if (bits == 12) return n % 2 != 0 ? bytes.Le16(at) >> 4 : bytes.Le16(at) & kFat12Mask;
  return bits == 16 ? bytes.Le16(at) : bytes.Le32(at) & kFat32Mask;
}
}  // namespace table

// --- directory entry (short, 8.3 name) -----------------------------------------------------------
namespace entry {
inline constexpr size_t kSize = 32;
inline constexpr uint8_t kDeleted = 0xE5;   // in FirstNameByte: the entry was deleted
inline constexpr uint8_t kEndOfFolder = 0;  // in FirstNameByte: no entries follow
inline constexpr uint8_t kStoredE5 = 0x05;  // in FirstNameByte: the name begins with byte 0xE5

// Attribute bits.
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
inline constexpr uint8_t kLongNamePart = 0x0F;  // read-only, hidden, system and volume label

inline constexpr SBytesField Name{0, 11};      // base name and extension, space padded
inline constexpr SBytesField BaseName{0, 8};   // space padded
inline constexpr SBytesField Extension{8, 3};  // space padded
inline constexpr SU8 FirstNameByte{0};         // kDeleted, kEndOfFolder or the name's first byte
inline constexpr SU8 Attributes{11};           // the bits above
inline constexpr SU8 CaseFlags{12};       // 0x08: base name in lower case, 0x10: extension; else 0
inline constexpr SLe16 CreatedDate{16};   // DOS date: years since 1980, month, day
inline constexpr SLe16 AccessedDate{18};  // DOS date
inline constexpr SLe16 FirstClusterHigh{20};  // FAT32: high word of the first cluster
inline constexpr SLe16 FirstClusterLow{26};   // low word of the first cluster
inline constexpr SLe32 FileSize{28};          // bytes; 0 for folders
}  // namespace entry

// --- long-name entry: 13 UTF-16 units of a long name, before its short entry --------------------
namespace longname {
inline constexpr uint8_t kLastPart = 0x40;   // in Order: the part that comes first on disk
inline constexpr uint8_t kOrderMask = 0x1F;  // in Order: the part's place in the name, from 1

inline constexpr SU8 Order{0};               // kLastPart and the place; kDeleted once deleted
inline constexpr SBytesField Name1{1, 10};   // units 1 to 5
inline constexpr SU8 Attributes{11};         // entry::kLongNamePart
inline constexpr SU8 Type{12};               // 0 for a name part
inline constexpr SU8 Checksum{13};           // of the short entry's 11 name bytes
inline constexpr SBytesField Name2{14, 12};  // units 6 to 11
inline constexpr SLe16 FirstCluster{26};     // always 0
inline constexpr SBytesField Name3{28, 4};   // units 12 and 13
}  // namespace longname

}  // namespace ornavel::fat
