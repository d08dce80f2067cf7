#include "fs/FatVolume.h"

namespace ornavel {
namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool PassesFat32Checks(const uint8_t* boot) {
  return PassesCommonBootChecks(boot) && Le32(boot + 44) == 2  // root cluster
         && (boot[48] | (boot[49] << 8)) == 1                  // FSInfo sector
         && (boot[50] | (boot[51] << 8)) == 6;                 // backup boot sector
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
