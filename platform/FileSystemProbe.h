// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What libblkid says a volume holds: its file system's type, version and label.

#include <cstdint>
#include <string>

namespace ornavel {

struct SFileSystemId {
  std::string Type;     // libblkid's: "vfat", "exfat", "ntfs", "ext4"; empty when none is found
  std::string Version;  // "FAT32" for vfat
  std::string Label;
};

// Probes the volume at firstByte, bytes long (0: to the end), of what fd opens. Only the file
// systems people bring on cards, sticks and disks are tried: each of libblkid's probers parses
// the hostile bytes of a damaged medium, and the rare ones are where its faults have been found
// (one copies a label of whatever length the superblock claims).
SFileSystemId ProbeFileSystemAt(int fd, uint64_t firstByte = 0, uint64_t bytes = 0);

}  // namespace ornavel
