// SPDX-License-Identifier: GPL-3.0-or-later
// A FAT12, FAT16 or FAT32 volume image: boot sector checks, then both scans over what they
// describe.

#include "fuzz/FatVolumeSource.h"

namespace {

template <typename Reader>
void Scan(const uint8_t* data, size_t size) {
  using namespace ornavel;
  Reader reader;
  if (!fuzz::OpenOnBytes(reader, data, size)) return;
  if (reader.ReadBootSector() == 1) fuzz::ScanBoth(reader);
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scan<ornavel::CFAT12>(data, size);
  Scan<ornavel::CFAT16>(data, size);
  Scan<ornavel::CFAT32>(data, size);
  return 0;
}
