// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NTFS structures this reader looks at, as they lie on disk. Every number is little endian;
// offsets are from the structure's first byte. Only the fields the reader uses are named.

#include <cstddef>
#include <cstdint>

#include "platform/ByteReader.h"

namespace ornavel::ntfs {

// Attribute types.
inline constexpr uint32_t kStandardInformation = 0x10;
inline constexpr uint32_t kAttributeList = 0x20;
inline constexpr uint32_t kFileName = 0x30;
inline constexpr uint32_t kData = 0x80;
inline constexpr uint32_t kIndexRoot = 0x90;
inline constexpr uint32_t kEndMarker = 0xFFFFFFFF;  // in place of a type: no attributes follow
// FILE and INDX records carry an update-sequence word at the end of every 512 bytes, whatever
// the volume's sector size.
inline constexpr uint32_t kFixupStride = 512;

// --- boot sector ---------------------------------------------------------------------------------
namespace boot {
inline constexpr size_t kSize = 512;
inline constexpr uint16_t kSignature = 0xAA55;

inline constexpr SU8 JumpOpcode{0};           // first byte of the jump to the boot code
inline constexpr SU8 JumpOffset{1};           // where the short jump lands
inline constexpr SU8 JumpFiller{2};           // 0x90 (NOP)
inline constexpr SBytesField OemId{3, 8};     // "NTFS    "
inline constexpr SLe16 BytesPerSector{11};    // a multiple of 512
inline constexpr SU8 SectorsPerCluster{13};   // 1 or a power of two
inline constexpr SLe32 LargeSectorCount{32};  // unused by NTFS: 0
inline constexpr SU8 DriveNumber{36};         // 0x80
inline constexpr SU8 DriveFlags{37};          // 0
inline constexpr SLe64 TotalSectors{40};      // the volume's sectors, less the boot copy
inline constexpr SLe64 MftCluster{48};        // first cluster of $MFT
inline constexpr SLe64 MftMirrorCluster{56};  // first cluster of $MFTMirr
inline constexpr SU8 MftRecordSize{64};       // n > 0: n clusters; n < 0: 2^-n bytes
inline constexpr SU8 IndexRecordSize{68};     // n > 0: n clusters; n < 0: 2^-n bytes
inline constexpr SLe16 Signature{510};        // kSignature
}  // namespace boot

// --- FILE record header (an MFT entry) -----------------------------------------------------------
namespace filerecord {
inline constexpr uint16_t kInUse = 0x0001;      // in Flags
inline constexpr uint16_t kDirectory = 0x0002;  // in Flags: the record has a file name index

inline constexpr SBytesField Magic{0, 4};        // "FILE"
inline constexpr SLe16 UpdateSequenceOffset{4};  // 0x2A (older header) or 0x30
inline constexpr SLe16 UpdateSequenceCount{6};   // words: the sequence number, one per sector
inline constexpr SLe16 FirstAttribute{20};       // offset of the first attribute
inline constexpr SLe16 Flags{22};                // kInUse, kDirectory
inline constexpr SLe32 BytesInUse{24};           // up to and including the end marker
inline constexpr SLe32 BytesAllocated{28};       // the record's size
inline constexpr SLe64 BaseRecord{32};           // 0 in a base record; else its reference
inline constexpr SLe32 RecordNumber{44};         // only in headers with the array at 0x30
}  // namespace filerecord

// --- attribute header, both forms ----------------------------------------------------------------
namespace attribute {
inline constexpr uint16_t kCompressed = 0x0001;  // Flags when LZNT1 compressed
inline constexpr uint32_t kResidentHeader = 24;
inline constexpr uint32_t kNonResidentHeader = 64;  // before the mapping pairs

inline constexpr SLe32 Type{0};         // an attribute type, or kEndMarker
inline constexpr SLe32 Length{4};       // bytes of the whole attribute, a multiple of 8
inline constexpr SU8 NonResident{8};    // 0: value in the record; 1: value in clusters
inline constexpr SU8 NameLength{9};     // UTF-16 units of the stream name; 0 when unnamed
inline constexpr SLe16 NameOffset{10};  // where the name begins
inline constexpr SLe16 Flags{12};       // kCompressed, encrypted, sparse
inline constexpr SLe16 Id{14};          // unique within the base record and its extensions
}  // namespace attribute

namespace resident {
inline constexpr SLe32 ValueLength{16};  // bytes of the value
inline constexpr SLe16 ValueOffset{20};  // where the value begins
}  // namespace resident

namespace nonresident {
inline constexpr SLe64 StartVcn{16};              // first cluster of the file this extent maps
inline constexpr SLe64 LastVcn{24};               // last cluster of the file this extent maps
inline constexpr SLe16 RunsOffset{32};            // where the mapping pairs begin
inline constexpr SLe16 CompressionUnitShift{34};  // compression unit: 2^n clusters; 0 when none
inline constexpr SLe64 RealSize{48};              // bytes of the value
}  // namespace nonresident

// --- $STANDARD_INFORMATION value -----------------------------------------------------------------
namespace standardinfo {
inline constexpr SLe64 Created{0};   // 100 ns units since 1601
inline constexpr SLe64 Modified{8};  // last write of the data
}  // namespace standardinfo

// --- $FILE_NAME value (also the key of a folder's index entries) ---------------------------------
inline constexpr uint8_t kDosNamespace = 2;                  // in Namespace: the 8.3 name
inline constexpr uint32_t kDirectoryAttribute = 0x10000000;  // in FileAttributes

namespace filename {
inline constexpr size_t kNameStart = 66;  // the name's UTF-16 units follow the fixed part

inline constexpr SLe32 ParentRecord{0};     // low 32 bits of the parent folder's reference
inline constexpr SLe64 Created{8};          // 100 ns units since 1601
inline constexpr SLe64 Accessed{32};        // 100 ns units since 1601
inline constexpr SLe32 FileAttributes{56};  // kDirectoryAttribute and the DOS attributes
inline constexpr SU8 NameLength{64};        // UTF-16 units
inline constexpr SU8 Namespace{65};         // POSIX, Win32, kDosNamespace or both
}  // namespace filename

// --- $ATTRIBUTE_LIST entry -----------------------------------------------------------------------
namespace listentry {
inline constexpr size_t kShortest = 26;

inline constexpr SLe32 Type{0};          // the listed attribute's type
inline constexpr SLe16 Length{4};        // bytes of this entry
inline constexpr SU8 NameLength{6};      // 0 for the unnamed stream
inline constexpr SLe64 StartVcn{8};      // first cluster of the extent held there
inline constexpr SLe32 Record{16};       // low 32 bits of the holding record's reference
inline constexpr SLe16 AttributeId{24};  // the attribute's Id in that record
}  // namespace listentry

// --- INDX record header (a block of a folder's index) --------------------------------------------
namespace indexrecord {
inline constexpr size_t kIndexHeader = 24;  // where the index header begins

inline constexpr SBytesField Magic{0, 4};        // "INDX"
inline constexpr SLe16 UpdateSequenceOffset{4};  // a multiple of 8
inline constexpr SLe16 UpdateSequenceCount{6};   // words: the sequence number, one per sector
}  // namespace indexrecord

// --- $INDEX_ROOT value ---------------------------------------------------------------------------
namespace indexroot {
inline constexpr size_t kIndexHeader = 16;  // where the index header begins

inline constexpr SLe32 IndexedType{0};  // kFileName for a folder's index of names
}  // namespace indexroot

// --- index header (in INDX records and $INDEX_ROOT); offsets count from its start ----------------
namespace indexheader {
inline constexpr size_t kSize = 16;

inline constexpr SLe32 EntriesOffset{0};     // where the first entry begins
inline constexpr SLe32 EntriesSize{4};       // bytes in use, header included
inline constexpr SLe32 EntriesAllocated{8};  // bytes allocated, header included
}  // namespace indexheader

// --- index entry ---------------------------------------------------------------------------------
namespace indexentry {
inline constexpr uint8_t kLast = 2;  // Flags of the entry that ends the list, with no key
inline constexpr size_t kKey = 16;   // the key ($FILE_NAME in folders) begins here

inline constexpr SLe32 Record{0};  // low 32 bits of the named file's reference
inline constexpr SLe16 Length{8};  // bytes of this entry
inline constexpr SU8 Flags{12};    // kLast, has a subnode
}  // namespace indexentry

}  // namespace ornavel::ntfs
