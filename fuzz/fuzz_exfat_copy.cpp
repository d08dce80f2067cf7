// SPDX-License-Identifier: GPL-3.0-or-later
// An exFAT volume image: both scans, then every file they found copied out.

#include "fs/Exfat.h"
#include "fuzz/FatVolumeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ornavel::fuzz::ScanAndCopyVolume<ornavel::CExfat>(data, size);
  return 0;
}
