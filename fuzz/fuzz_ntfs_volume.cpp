// SPDX-License-Identifier: GPL-3.0-or-later
// An NTFS volume image: boot sector checks, the MFT layout, then both scans over what they
// describe.

#include <unistd.h>

#include "fs/NTFS.h"
#include "fuzz/FatVolumeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  const int fd = fuzz::MemoryFile(data, size);
  if (fd < 0) return 0;
  CNTFS reader;
  const bool opened = reader.OpenVolume("/proc/self/fd/" + std::to_string(fd)) == 1;
  close(fd);
  if (!opened || reader.ReadBootSector() != 1) {
    reader.Close();
    return 0;
  }
  reader.LoadMftLayout();
  fuzz::ScanBoth(reader);
  reader.Close();
  return 0;
}
