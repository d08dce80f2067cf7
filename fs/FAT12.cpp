// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"

namespace ornavel {
namespace {

// Gives FAT12 its boot checks and table entry, passing 12 to fixed-root helpers that FAT16 uses
// too.
bool PassesFat12Checks(const uint8_t* bootSector) {
  return PassesFixedRootChecks(bootSector, 12);
}

EBootCheck CheckFat12Boot(const CByteReader& boot) {
  return CheckFixedRootBoot(boot.Bytes(0, fat::boot::kSize).data(), 12, "FAT12");
}

}  // namespace

const SFileSystem kFat12FileSystem = {"FAT12", CheckFat12Boot, MakeVolumeReader<CFAT12>, nullptr};

// The wrapper goes in because it already carries the 12.
int CFAT12::ReadBootSector() {
  return ReadFixedRootBoot(PassesFat12Checks);
}

}  // namespace ornavel
