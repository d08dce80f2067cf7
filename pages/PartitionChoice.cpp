// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PartitionChoice.h"

#include "platform/NameText.h"

namespace ornavel {

// Turns a disk's readable volumes into menu entries, pushing to Items and Reads in pairs so that
// one index serves both.
SPartitionChoice PartitionChoices(const SDiskVolumes& disk) {
  SPartitionChoice choice;
  if (disk.Table.Kind.empty()) return choice;
  std::vector<SDiskVolume> readable;
  for (const SDiskVolume& volume : disk.Volumes)
    if (volume.Readable()) readable.push_back(volume);
  // Two readable volumes give three entries; a single one gets no combined entry.
  if (readable.size() > 1) {
    choice.Items.push_back(kAllPartitions);
    choice.Reads.push_back(readable);
  }
  for (const SDiskVolume& volume : readable) {
    choice.Items.push_back(EscapedName(DescribeVolume(volume)));
    choice.Reads.push_back({volume});
  }
  return choice;
}

}  // namespace ornavel
