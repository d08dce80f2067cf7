#include "fs/FatVolume.h"

#include "platform/ByteOrder.h"

namespace ornavel {
namespace {

bool PassesFat32Checks(const uint8_t* boot) {
  return PassesCommonBootChecks(boot) && Le32(boot + 44) == 2  // root cluster
         && Le16(boot + 48) == 1                               // FSInfo sector
         && Le16(boot + 50) == 6;                              // backup boot sector
}

}  // namespace

int CFAT32::ReadBootSector() {
  uint8_t boot[512];
  bool valid = ReadBoot(0, boot) && PassesFat32Checks(boot);
  if (!valid && AlternateSector != 0)
    valid = ReadBoot(AlternateSector, boot) && PassesFat32Checks(boot);
  if (!valid) return 0;
  return TakeLayout(boot, Le32(boot + 32), Le32(boot + 36)) ? 1 : 0;
}

}  // namespace ornavel
