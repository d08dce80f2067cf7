#pragma once
// The scan run's quick or advanced step: the reader's scan, then its filters in order.

#include "app/ScanRun.h"
#include "fs/LogicalDisk.h"

namespace ornavel {

class CReaderScan : public IVolumeScan {
 public:
  explicit CReaderScan(CLogicalDisk& reader) : Reader(reader) {}
  // NTFS: the MFT layout first. Quick: scan, then drop existing files and unselected extensions.
  // Advanced: scan. Both then drop unselected extensions and the folders left empty.
  void Run(int mode, IMessageSink& page) override;
  // What the scan returned: KeepRunning at its end, so 0 after a stop.
  int Result() const { return Result_; }

 private:
  int Result_ = 0;
  CLogicalDisk& Reader;
};

}  // namespace ornavel
