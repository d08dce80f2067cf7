#include "fs/FatLayout.h"
#include "fs/FatVolume.h"

namespace ornavel {
namespace {

bool PassesFat32Checks(const uint8_t* bootSector) {
  const CByteReader boot(bootSector, fat::boot::kSize);
  return PassesCommonBootChecks(bootSector) && boot.Get(fat::boot32::RootCluster) == 2 &&
         boot.Get(fat::boot32::FsInfoSector) == 1 && boot.Get(fat::boot32::BackupBootSector) == 6;
}

}  // namespace

int CFAT32::ReadBootSector() {
  uint8_t boot[fat::boot::kSize];
  if (!ReadBoot(boot, PassesFat32Checks)) return 0;
  const CByteReader layout(boot);
  return TakeLayout(boot, layout.Get(fat::boot::TotalSectors32),
                    layout.Get(fat::boot32::SectorsPerFat32))
             ? 1
             : 0;
}

}  // namespace ornavel
