// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drives and volumes the user can recover from, read from udev and the devices themselves.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel {

// Shown when a drive reports no serial number.
inline constexpr const char* kNoSerialNumber = "unknown";
// Shown for a volume without a usable label.
inline constexpr const char* kNoVolumeName = "No Volume";

// One physical drive. Every field is display text; DriveNumber is the device path ("/dev/sdb"),
// which is what identifies the drive wherever its number is shown or logged.
struct CPhysicalDrives {
  std::string DriveNumber;
  std::string SerialNumber;
  std::string Model;
  std::string MediaType;
  std::string Size;
  std::string FirmwareRevision;
  std::string InterfaceType;
  std::string TotalCylinders;
  std::string TotalHeads;
  std::string TotalSectors;
  std::string BytesPerSector;
  std::string Manufacturer;
  std::string Partitions;
  uint64_t SizeBytes = 0;
};

// One volume: a partition, or a whole device that carries a file system directly.
struct CVolumeInfo {
  std::string DriveText;  // the device path
  std::string VolumeName;
  std::string FileSystem;  // as FileSystemNameFor gives it, or empty
  std::string Size;
  uint64_t SizeBytes = 0;
};

struct CDriveInventory {
  std::vector<CPhysicalDrives> Drives;
  std::vector<CVolumeInfo> Volumes;
};

// Both lists, each sorted case-insensitively by device path. Nullopt when udev cannot be reached.
std::optional<CDriveInventory> EnumerateDrives();

// The serial number of the drive a block device belongs to (a partition's disk), found as the
// drive list finds it; empty when the drive reports none.
std::string DriveSerialNumber(dev_t device);

// "%3.2f KB" below 1 MiB, "%3.2f MB" below 1 GiB, else "%3.2f GB".
std::string FormatDriveSize(uint64_t bytes);

// The file-system name for a libblkid TYPE and VERSION: vfat becomes its version ("FAT12",
// "FAT16", "FAT32"; "FAT" without one), everything else its type upper-cased; no type gives an
// empty name. The drive list shows the file-system table's spelling of the names it has.
std::string FileSystemNameFor(std::string_view blkidType, std::string_view blkidVersion);

// The label as shown: "No Volume" when it is empty or holds an apostrophe.
std::string VolumeNameFor(std::string_view label);

}  // namespace ornavel
