// A FAT16 or FAT32 volume image: both scans, then every file they found copied out.

#include "fuzz/FatVolumeSource.h"

namespace {

template <typename Reader>
void ScanAndCopy(const uint8_t* data, size_t size) {
  using namespace ornavel;
  Reader reader;
  if (!fuzz::OpenOnBytes(reader, data, size)) return;
  if (reader.ReadBootSector() == 1) fuzz::ScanAndCopyEveryFile(reader);
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScanAndCopy<ornavel::CFAT16>(data, size);
  ScanAndCopy<ornavel::CFAT32>(data, size);
  return 0;
}
