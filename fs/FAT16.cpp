// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"

namespace ornavel {
namespace {

// Gives FAT16 its boot checks and table entry, passing 16 to fixed-root helpers that FAT12 uses
// too.
bool PassesFat16Checks(const uint8_t* bootSector) {
  return PassesFixedRootChecks(bootSector, 16);
}

EBootCheck CheckFat16Boot(const CByteReader& boot) {
  return CheckFixedRootBoot(boot.Bytes(0, fat::boot::kSize).data(), 16, "FAT16");
}

}  // namespace

const SFileSystem kFat16FileSystem = {"FAT16", CheckFat16Boot, MakeVolumeReader<CFAT16>, nullptr};

// The wrapper goes in because it already carries the 16.
int CFAT16::ReadBootSector() {
  return ReadFixedRootBoot(PassesFat16Checks);
}

}  // namespace ornavel
