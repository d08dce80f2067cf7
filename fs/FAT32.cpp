// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"

namespace ornavel {
namespace {

// Recognises FAT32 boot sectors and takes the volume's layout from them, with one strict field
// check serving both detection and reading.
bool PassesFat32Checks(const uint8_t* bootSector) {
  const CByteReader boot(bootSector, fat::boot::kSize);
  return PassesCommonBootChecks(bootSector) && boot.Get(fat::boot32::RootCluster) == 2 &&
         boot.Get(fat::boot32::FsInfoSector) == 1 && boot.Get(fat::boot32::BackupBootSector) == 6;
}

// Damaged: the label names FAT32 but the fields the reader needs do not pass.
EBootCheck CheckFat32Boot(const CByteReader& boot) {
  // The fields decide first, so a volume that passes them is accepted whatever its label says; the
  // label only tells Damaged from No.
  if (PassesFat32Checks(boot.Bytes(0, fat::boot::kSize).data())) return EBootCheck::Yes;
  return boot.Matches(fat::boot32::FileSystemType.Offset, "FAT32") ? EBootCheck::Damaged
                                                                   : EBootCheck::No;
}

}  // namespace

const SFileSystem kFat32FileSystem = {"FAT32", CheckFat32Boot, MakeVolumeReader<CFAT32>,
                                      "sector 6"};

int CFAT32::ReadBootSector() {
  uint8_t boot[fat::boot::kSize];
  if (!ReadBoot(boot, PassesFat32Checks)) return 0;
  const CByteReader layout(boot);
  // Both sizes come from the 32-bit fields, and a layout that is refused returns 0 just as a
  // failed boot read does.
  return TakeLayout(boot, layout.Get(fat::boot::TotalSectors32),
                    layout.Get(fat::boot32::SectorsPerFat32))
             ? 1
             : 0;
}

}  // namespace ornavel
