// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"

namespace ornavel {

namespace {

bool PassesFat16Checks(const uint8_t* bootSector) {
  if (!PassesCommonBootChecks(bootSector)) return false;
  const CByteReader boot(bootSector, fat::boot::kSize);
  // A FAT16 boot sector names its type: bytes 3 to 6 of the label ("16  ") are not all zero.
  const auto typeMiddle = boot.Bytes(fat::boot16::FileSystemType).subspan(3, 4);
  return boot.Get(fat::boot::TotalSectors32) >> 16 != 0  // at least 65,536 sectors
         && std::any_of(typeMiddle.begin(), typeMiddle.end(),
                        [](uint8_t byte) { return byte != 0; }) &&
         boot.Get(fat::boot::RootEntries) == fat::boot16::kRootEntries &&
         boot.Get(fat::boot::ReservedSectors) != 0;
}

// Damaged: the label names FAT16 but the parameters every FAT volume has do not pass. A sound
// FAT16 boot sector the reader does not take (fewer than 65,536 sectors) is not damaged.
EBootCheck CheckFat16Boot(const CByteReader& boot) {
  const uint8_t* bytes = boot.Bytes(0, fat::boot::kSize).data();
  if (PassesFat16Checks(bytes)) return EBootCheck::Yes;
  return boot.Matches(fat::boot16::FileSystemType.Offset, "FAT16") && !PassesCommonBootChecks(bytes)
             ? EBootCheck::Damaged
             : EBootCheck::No;
}

}  // namespace

const SFileSystem kFat16FileSystem = {"FAT16", CheckFat16Boot, MakeVolumeReader<CFAT16>, nullptr};

int CFAT16::ReadBootSector() {
  uint8_t bootSector[fat::boot::kSize];
  if (!ReadBoot(bootSector, PassesFat16Checks)) return 0;
  const CByteReader boot(bootSector);
  const uint32_t large = boot.Get(fat::boot::TotalSectors32);
  const uint32_t small = boot.Get(fat::boot::TotalSectors16);
  const uint32_t fatSize = boot.Get(fat::boot::SectorsPerFat16);
  return TakeLayout(bootSector, small != 0 ? small : large, fatSize) ? 1 : 0;
}

}  // namespace ornavel
