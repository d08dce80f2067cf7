// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The volumes of a source: its partitions and the file system each holds, or the source itself
// when it has no partition table (a volume image, a partition device, a superfloppy card).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Partitions.h"

namespace ornavel {

struct SDiskVolume {
  SPartition Partition;    // Number 0: the whole source
  std::string FileSystem;  // as VolumeFileSystemName; empty when none is recognised
  std::string Label;       // the file system's label; empty when it has none
  // FindLostVolumes: where the volume was found, as a user is told ("a FAT32 boot sector lies at
  // sector 2048", or the backup boot sector that was read when the first is gone).
  std::string Found;
  bool Readable() const;  // a reader of ours reads that file system
};

struct SDiskVolumes {
  SPartitionTable Table;
  std::vector<SDiskVolume> Volumes;
};

// The volumes of the source open on fd (which stays open); name is only the readers' Name.
SDiskVolumes ListDiskVolumes(int fd, const std::string& name);
// The same by path; no volumes when it cannot be opened (the last error says why).
SDiskVolumes ListDiskVolumes(const std::string& path);

// A source with neither a partition table nor a file system at its start (a card whose sector 0
// was zeroed): the first volume whose boot sector, or when that is wiped too its backup (FAT32
// sector 6, exFAT sector 12, NTFS the last sector of the source), lies at one of the places
// partitioning tools put the first partition (1 MiB, 63 sectors, 4 MiB ...). It reaches to the
// source's end; Number 0. None when there is none.
std::vector<SDiskVolume> FindLostVolumes(int fd, const std::string& name);
std::vector<SDiskVolume> FindLostVolumes(const std::string& path);

// How a user sees a partition: "partition 1 (FAT32, 'CANON', 7.4 GB)".
std::string DescribeVolume(const SDiskVolume& volume);

}  // namespace ornavel
