// How a source's file system is chosen: the probe's name (libblkid, then the readers' own boot
// sector checks), the reader made for that name, and what it reads before a scan.

#include <unistd.h>

#include "app/RecoverySource.h"
#include "fuzz/MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  const int fd = fuzz::MemoryFile(data, size);
  if (fd < 0) return 0;
  CActivityLog log;  // no path: nothing is logged
  CRecovery recovery(log);
  recovery.SourceName = "/proc/self/fd/" + std::to_string(fd);
  const std::string name = RecoveryVolumeFileSystem(recovery);
  if (std::unique_ptr<CLogicalDisk> reader = MakeReader(name)) {
    if (OpenRecoveryVolume(recovery, *reader) == 1 && reader->ReadBootSector() == 1)
      reader->LoadVolumeLayout();
    reader->Close();
  }
  close(fd);
  return 0;
}
