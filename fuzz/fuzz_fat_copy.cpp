// SPDX-License-Identifier: GPL-3.0-or-later
// A FAT12, FAT16 or FAT32 volume image: both scans, then every file they found copied out.

#include "fuzz/FatVolumeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ornavel::fuzz::ScanAndCopyVolume<ornavel::CFAT12>(data, size);
  ornavel::fuzz::ScanAndCopyVolume<ornavel::CFAT16>(data, size);
  ornavel::fuzz::ScanAndCopyVolume<ornavel::CFAT32>(data, size);
  return 0;
}
