// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole disk read partition by partition into one tree: the readers of the partitions chosen,
// opened into the recovery, and the scan that reads each in turn, a top folder per partition.

#include <string>
#include <vector>

#include "app/Recovery.h"
#include "fs/DiskVolumes.h"
#include "fs/VolumeScan.h"

namespace ornavel {

// The top folder of a partition read with others: "Partition 1 (FAT32, 'CANON', 7.4 GB)".
std::string PartitionFolderName(const SDiskVolume& volume);

// "partition 1 (FAT32, ...)", "partition 1 (...) and partition 2 (...)", "a, b and c".
std::string DescribeVolumes(const std::vector<SDiskVolume>& volumes);

// Opens a reader for each volume of the recovery's source into recovery.Partitions, in order;
// a volume that does not open is left out, its reason ("partition 2 (NTFS, ...) cannot be
// read: ...") in failures.
void OpenRecoveryPartitions(CRecovery& recovery, const std::vector<SDiskVolume>& volumes,
                            std::vector<std::string>& failures);

class CPartitionsScan : public IVolumeScan {
 public:
  explicit CPartitionsScan(std::vector<SPartitionRead>& partitions) : Partitions(partitions) {}
  // Scans each partition in turn as CReaderScan does, its progress a share of the run's by the
  // partition's size, and puts each tree under a top folder of the partition's name, in order:
  // a partition stopped before or whose scan failed keeps an empty or partial folder.
  void Run(ERecoveryMode mode, CFoundTree& tree, IMessageSink& page, CRunGate& gate) override;
  // The partitions whose scan failed, each with its reason.
  std::string Problem() const override;
  // KeepRunning at the end: 0 after a stop.
  int Result() const { return Result_; }

 private:
  std::vector<SPartitionRead>& Partitions;
  std::vector<std::string> Problems;
  int Result_ = 0;
};

}  // namespace ornavel
