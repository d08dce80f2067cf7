// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the volume readers plug into a scan run: the reader's scan for the mode, then its tree
// filters in order.

#include "fs/LogicalDisk.h"
#include "tree/RecoveryMode.h"

namespace ornavel {

class IVolumeScan {
 public:
  virtual ~IVolumeScan() = default;
  // Builds the tree of a Deleted or Formatted scan, sending SScanProgress to the page.
  virtual void Run(ERecoveryMode mode, CFoundTree& tree, IMessageSink& page, CRunGate& gate) = 0;
  // Why the scan ended before its end, other than a stop; empty when it went through.
  virtual std::string Problem() const { return {}; }
};

class CReaderScan : public IVolumeScan {
 public:
  explicit CReaderScan(CLogicalDisk& reader) : Reader(reader) {}
  // NTFS: the MFT layout first. Deleted: scan, then drop existing files and unselected
  // extensions. Formatted: scan. Both then drop unselected extensions and the folders left empty.
  void Run(ERecoveryMode mode, CFoundTree& tree, IMessageSink& page, CRunGate& gate) override;
  // What the scan returned: KeepRunning at its end, so 0 after a stop.
  int Result() const { return Result_; }
  // False when the reader could not read what it needs besides the boot sector (NTFS: neither
  // $MFT nor its mirror): Recover Deleted then has nothing to list.
  bool LayoutRead() const { return LayoutRead_; }
  std::string Problem() const override { return Reader.ScanProblem(); }

 private:
  int Result_ = 0;
  bool LayoutRead_ = false;
  CLogicalDisk& Reader;
};

}  // namespace ornavel
