// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the wizard offers to read of a whole disk in the Deleted and Formatted modes: every
// partition that holds a file system of ours, "All partitions" first when there are several.

#include <string>
#include <vector>

#include "fs/DiskVolumes.h"

namespace ornavel {

inline constexpr const char* kAllPartitions = "All partitions";

struct SPartitionChoice {
  std::vector<std::string> Items;               // the texts shown, in order
  std::vector<std::vector<SDiskVolume>> Reads;  // what each item reads
};

// The choice a disk offers; no items when the source has no partition table or none of its
// partitions holds a file system of ours (the source is then read as one volume or refused).
SPartitionChoice PartitionChoices(const SDiskVolumes& disk);

}  // namespace ornavel
