// SPDX-License-Identifier: GPL-3.0-or-later
// Directory entries and FAT chains of a FAT32 or FAT12 volume laid out over the input: the first
// byte picks the sectors per cluster and (bit 2) FAT12's 12-bit entries, sector 1 holds the FAT,
// clusters start at sector 8.

#include "fuzz/FatVolumeSource.h"

namespace {

template <typename Reader>
void LayOutAndRead(const uint8_t* data, size_t size) {
  using namespace ornavel;
  Reader reader;
  if (!fuzz::OpenOnBytes(reader, data, size)) return;
  reader.SectorsPerCluster = (data[0] & 3) == 3 ? 4 : (data[0] & 3) + 1;
  reader.FirstFatSector = 1;
  reader.AreaStart = 8;
  reader.HighestCluster =
      static_cast<uint32_t>(reader.Volume().TotalSectors / reader.SectorsPerCluster + 2);

  // The input itself as one directory buffer, in both modes.
  CNode folder;
  folder.FsId = 3 + data[1];
  folder.ParentFsId = 2;
  folder.Flags = data[2] & 3;
  const auto length = static_cast<uint32_t>(size & ~size_t{31});
  reader.ParseEntries(data, length, &folder, ERecoveryMode::Deleted);
  reader.ParseEntries(data, length, &folder, ERecoveryMode::Formatted);
  reader.FreeTree(&folder);

  const uint32_t start = data[3] | (data[4] << 8);
  if (reader.BuildChain(start).size() > reader.HighestCluster) __builtin_trap();

  fuzz::ScanBoth(reader);
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  if (data[0] & 4)
    LayOutAndRead<ornavel::CFAT12>(data, size);
  else
    LayOutAndRead<ornavel::CFAT32>(data, size);
  return 0;
}
