// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exFAT structures this reader looks at, as they lie on disk. Every number is little endian;
// offsets are from the structure's first byte. Sector and cluster counts in the boot sector are in
// the volume's own sectors (1 << BytesPerSectorShift bytes). Only the fields the reader uses are
// named, and the entry types it passes over.

#include <cstddef>
#include <cstdint>

#include "platform/ByteReader.h"

namespace ornavel::exfat {

// --- boot region: 12 sectors (main boot sector, 8 extended boot sectors, OEM parameters, a
// reserved sector, the checksum sector), then the same 12 again as the backup -------------------
namespace region {
inline constexpr uint32_t kChecksummedSectors = 11;  // sectors 0 to 10; sector 11 holds the sum
inline constexpr uint32_t kChecksumSector = 11;
inline constexpr uint32_t kBackupSector = 12;  // first sector of the backup boot region
}  // namespace region

// --- main boot sector
// -----------------------------------------------------------------------------
namespace boot {
inline constexpr size_t kSize = 512;  // the part every sector size shares

inline constexpr SBytesField JumpBoot{0, 3};        // EB 76 90
inline constexpr SBytesField FileSystemName{3, 8};  // "EXFAT   "
inline constexpr SBytesField MustBeZero{11, 53};    // where a FAT volume has its BPB
inline constexpr SLe64 VolumeLength{72};            // sectors of the volume
inline constexpr SLe32 FatOffset{80};               // sector of the first FAT
inline constexpr SLe32 FatLength{84};               // sectors of one FAT
inline constexpr SLe32 ClusterHeapOffset{88};       // sector of cluster 2
inline constexpr SLe32 ClusterCount{92};            // clusters in the heap
inline constexpr SLe32 FirstClusterOfRootDirectory{96};
inline constexpr SU8 BytesPerSectorShift{108};     // 9 (512 bytes) to 12 (4096 bytes)
inline constexpr SU8 SectorsPerClusterShift{109};  // cluster at most 32 MiB
inline constexpr SU8 NumberOfFats{110};            // 1, or 2 with TexFAT
inline constexpr SLe16 BootSignature{510};         // 0xAA55
// Left out of the boot region checksum: they change while the volume is in use.
inline constexpr SLe16 VolumeFlags{106};
inline constexpr SU8 PercentInUse{112};

inline constexpr char kName[] = "EXFAT   ";
inline constexpr uint16_t kSignature = 0xAA55;
}  // namespace boot

// --- FAT: one 32-bit entry per cluster, from cluster 0 -------------------------------------------
namespace table {
inline constexpr uint32_t kEntryBytes = 4;
inline constexpr uint32_t kFirstCluster = 2;
inline constexpr uint32_t kBad = 0xFFFFFFF7;
}  // namespace table

// --- directory entry: 32 bytes; an entry set is a primary entry and its secondaries
// ---------------
namespace entry {
inline constexpr size_t kSize = 32;

// EntryType: bit 7 in use, bit 6 secondary, bit 5 benign, bits 0-4 the type code. A deleted
// entry keeps its type with bit 7 cleared; 0 marks the end of the folder.
inline constexpr uint8_t kInUse = 0x80;
inline constexpr uint8_t kEndOfFolder = 0x00;
inline constexpr uint8_t kAllocationBitmap = 0x81;
inline constexpr uint8_t kUpcaseTable = 0x82;
inline constexpr uint8_t kVolumeLabel = 0x83;
inline constexpr uint8_t kFile = 0x85;
inline constexpr uint8_t kStreamExtension = 0xC0;
inline constexpr uint8_t kFileName = 0xC1;

inline constexpr SU8 EntryType{0};
}  // namespace entry

// --- File entry (0x85, deleted 0x05): the primary entry of a file or folder
// -----------------------
namespace file {
inline constexpr SU8 SecondaryCount{1};  // entries after this one: stream, names, others
inline constexpr SLe16 SetChecksum{2};   // over the whole set, these two bytes left out
inline constexpr SLe16 FileAttributes{4};
inline constexpr SLe32 CreateTimestamp{8};
inline constexpr SLe32 LastModifiedTimestamp{12};
inline constexpr SLe32 LastAccessedTimestamp{16};
inline constexpr SU8 Create10msIncrement{20};        // 0 to 199: hundredths added to the time
inline constexpr SU8 LastModified10msIncrement{21};  // the same for the modification time
inline constexpr SU8 CreateUtcOffset{22};            // bit 7 valid, bits 0-6 signed 15 minutes
inline constexpr SU8 LastModifiedUtcOffset{23};
inline constexpr SU8 LastAccessedUtcOffset{24};

inline constexpr uint16_t kDirectory = 0x10;  // in FileAttributes
// The fewest and most secondaries of a file set: a stream and 1 to 17 names (255 units).
inline constexpr uint8_t kMinSecondaries = 2;
inline constexpr uint8_t kMaxSecondaries = 18;
}  // namespace file

// Timestamps: a DOS date in the high 16 bits, a DOS time (2-second steps) in the low 16.
namespace timestamp {
inline constexpr uint8_t kOffsetValid = 0x80;  // in a UtcOffset field
inline constexpr uint32_t kMinutesPerOffsetStep = 15;
}  // namespace timestamp

// --- Stream Extension entry (0xC0, deleted 0x40): where the data lies ----------------------------
namespace stream {
inline constexpr SU8 GeneralSecondaryFlags{1};
inline constexpr SU8 NameLength{3};  // UTF-16 units of the name, 1 to 255
inline constexpr SLe32 FirstCluster{20};
inline constexpr SLe64 DataLength{24};  // bytes; for a folder its entries' bytes

inline constexpr uint8_t kNoFatChain = 0x02;  // the clusters follow each other; the FAT is unused
}  // namespace stream

// --- File Name entry (0xC1, deleted 0x41): 15 UTF-16 units of the name ---------------------------
namespace name {
inline constexpr SBytesField FileName{2, 30};
inline constexpr uint32_t kUnitsPerEntry = 15;
}  // namespace name

// --- Allocation Bitmap entry (0x81), in the root folder: one bit per heap cluster ----------------
namespace bitmap {
inline constexpr SU8 BitmapFlags{1};  // bit 0: the second bitmap (TexFAT); 0 for the first
inline constexpr SLe32 FirstCluster{20};
inline constexpr SLe64 DataLength{24};
}  // namespace bitmap

}  // namespace ornavel::exfat
