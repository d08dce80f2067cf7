// An exFAT volume image: both scans, then every file they found copied out.

#include "fs/Exfat.h"
#include "fuzz/FatVolumeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  CExfat reader;
  if (!fuzz::OpenOnBytes(reader, data, size)) return 0;
  if (reader.ReadBootSector() == 1) {
    reader.LoadVolumeLayout();
    fuzz::ScanAndCopyEveryFile(reader);
  }
  reader.Close();
  return 0;
}
