// SPDX-License-Identifier: GPL-3.0-or-later
// LZNT1 chunks into one 64 KiB compression unit; the output never exceeds the unit.

#include <cstdlib>
#include <vector>

#include "fs/Lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> unit(16 * ornavel::kLznt1ChunkBytes);
  if (ornavel::Lznt1Decompress({data, size}, unit) > unit.size()) std::abort();
  return 0;
}
