// An NTFS volume image: boot sector checks, the MFT layout, then both scans over what they
// describe.

#include <unistd.h>

#include "platform/RunGate.h"
#include "fs/NTFS.h"
#include "fuzz/FatVolumeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  RunGate().KeepRunning = 1;
  const int fd = fuzz::MemoryFile(data, size);
  if (fd < 0) return 0;
  CNTFS reader;
  const bool opened = reader.OpenVolume("/proc/self/fd/" + std::to_string(fd), 0) == 1;
  close(fd);
  if (!opened || reader.ReadBootSector() != 1) {
    reader.Close();
    return 0;
  }
  reader.LoadMftLayout();
  fuzz::CNullSink sink;
  reader.QuickScan(sink);
  ReleaseSubtree(FoundRoot);
  reader.AdvancedScan(sink);
  ReleaseSubtree(FoundRoot);
  FoundRoot = nullptr;
  reader.Close();
  return 0;
}
