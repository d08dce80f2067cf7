// SPDX-License-Identifier: GPL-3.0-or-later
// An NTFS volume image: the MFT layout, both scans, then every file they found copied out
// (resident, non-resident, compressed and sparse data alike).

#include "fs/NTFS.h"
#include "fuzz/FatVolumeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ornavel::fuzz::ScanAndCopyVolume<ornavel::CNTFS>(data, size);
  return 0;
}
