// SPDX-License-Identifier: GPL-3.0-or-later
// How a source's file system is chosen: the file-system table's boot checks (and the backup boot
// sectors), the reader it opens, and what that reads before a scan. The input is
// read as a volume of its own size, then as the start of a 4 GiB one, where a boot sector's
// claims of large tables lie on the source.

#include <unistd.h>

#include "app/RecoverySource.h"
#include "fuzz/MemorySource.h"

namespace {

void ChooseAndOpen(const uint8_t* data, size_t size, uint64_t volumeBytes) {
  using namespace ornavel;
  const int fd = fuzz::MemoryFile(data, size, volumeBytes);
  if (fd < 0) return;
  CActivityLog log;  // no path: nothing is logged
  CRecovery recovery(log);
  recovery.SourceName = "/proc/self/fd/" + std::to_string(fd);
  SOpenResult opened = OpenRecoveryVolume(recovery);
  if (opened.Opened()) {
    opened.Reader->LoadVolumeLayout();
    opened.Reader->Close();
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChooseAndOpen(data, size, 0);
  ChooseAndOpen(data, size, uint64_t{4} << 30);
  return 0;
}
