// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file systems the volume readers read, one row each: the name users see, the boot check, the
// backup boot sector and the reader. The reader choice, the probe, the drive list and every
// message go through this table, so a new file system is one reader file plus one row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fs/LogicalDisk.h"
#include "platform/ByteReader.h"

namespace ornavel {

// What a file system's boot check says of a boot sector: not this file system, this one but
// damaged (its own marks with fields that cannot be), or this one.
enum class EBootCheck { No, Damaged, Yes };

// What a boot check is given: the part of the first sector every sector size shares.
inline constexpr size_t kBootSectorBytes = 512;

struct SFileSystem {
  const char* Name;  // "FAT16", "exFAT": in messages, on the drive page and in the log
  // Given the volume's first kBootSectorBytes.
  EBootCheck (*CheckBoot)(const CByteReader& bootSector);
  std::unique_ptr<CLogicalDisk> (*MakeReader)();
  // Where its backup boot sector lies, as messages say it; null when it keeps none.
  const char* Backup;
};

template <typename Reader>
std::unique_ptr<CLogicalDisk> MakeVolumeReader() {
  return std::make_unique<Reader>();
}

// The rows, each defined by its reader's file.
const std::vector<const SFileSystem*>& FileSystemTable();

// "FAT12, FAT16, FAT32, exFAT or NTFS": the table's names for a message.
std::string SupportedFileSystemsText();

// The row named name (the probe's upper-cased names match too: "EXFAT"), or null.
const SFileSystem* FindFileSystem(const std::string& name);
// The name a probed file system is shown by: its row's, else the probe's own.
std::string ShownFileSystemName(const std::string& probed);

// Why a volume did or did not open. Reason is what a user is told after the volume's name.
struct SOpenResult {
  enum class EOpen { Opened, OpenFailed, ReadFailed, NotThisFileSystem, Damaged, Ambiguous };
  EOpen Open = EOpen::NotThisFileSystem;
  uint64_t Sector = 0;  // ReadFailed: the sector whose read failed
  uint32_t Error = 0;   // OpenFailed, ReadFailed: the system's error (platform/SystemError.h)
  std::string
      Reason;  // "holds no FAT12, FAT16, FAT32, exFAT or NTFS file system (none recognised)"
  // Opened: the file system read; Damaged: those whose boot checks and backups failed;
  // Ambiguous: every one that accepts the volume.
  std::vector<const SFileSystem*> FileSystems;
  bool FromBackup = false;  // Opened from the backup boot sector: the first one is damaged
  std::unique_ptr<CLogicalDisk> Reader;  // Opened: the reader, its boot sector read
  bool Opened() const { return Open == EOpen::Opened; }
};

// Opens volume, already open, with the one file system of table whose boot check accepts its
// first sector, read through volume; when none does or the sector cannot be read, with the one
// whose backup boot sector opens. The reader reads a copy of volume's descriptor.
SOpenResult OpenVolumeReader(const std::vector<const SFileSystem*>& table,
                             const CStorageMedia& volume);
// The same with the whole table, for a volume open on fd (kept open; path is the reader's Name),
// or the partition of it at firstByte, bytes long; or for a volume named by path.
SOpenResult OpenVolumeReader(int fd, const std::string& path, uint64_t firstByte = 0,
                             uint64_t bytes = 0);
SOpenResult OpenVolumeReader(const std::string& path);

}  // namespace ornavel
