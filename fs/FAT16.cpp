#include <cstring>

#include "fs/FatVolume.h"

namespace ornavel {

int CFAT16::ReadBootSector() {
  uint8_t boot[512];
  if (!ReadBoot(0, boot) || !PassesCommonBootChecks(boot)) return 0;
  static constexpr uint8_t kNoBytes[4] = {};
  const bool valid = (boot[34] != 0 || boot[35] != 0)  // at least 65,536 sectors
                     && std::memcmp(boot + 57, kNoBytes, 4) != 0 &&
                     (boot[17] | (boot[18] << 8)) == 512    // root entries
                     && (boot[14] | (boot[15] << 8)) != 0;  // reserved sectors
  if (!valid) return 0;
  const uint32_t small = boot[19] | (boot[20] << 8);
  const uint32_t large =
      boot[32] | (boot[33] << 8) | (boot[34] << 16) | (static_cast<uint32_t>(boot[35]) << 24);
  const uint32_t fatSize = boot[22] | (boot[23] << 8);
  return TakeLayout(boot, small != 0 ? small : large, fatSize) ? 1 : 0;
}

}  // namespace ornavel
