// SPDX-License-Identifier: GPL-3.0-or-later
// A mapfile's text: a map that is taken is one that holds together (blocks from 0, without gap or
// overlap, each of some bytes), marks inside it keep it so, and its text reads back as itself.

#include <cstdlib>
#include <string>

#include "storage/RescueMap.h"

namespace {

void Check(const ornavel::CRescueMap& map) {
  uint64_t at = 0;
  for (const auto& block : map.Blocks()) {
    if (block.Pos != at || block.Size == 0) std::abort();
    at = block.End();
  }
  if (at != map.Bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ornavel::CRescueMap map;
  std::string why;
  if (!map.Parse(std::string(reinterpret_cast<const char*>(data), size), why)) return 0;
  Check(map);
  if (map.Bytes() > 0) {
    map.Mark(map.Bytes() / 3, map.Bytes() / 2 + 1, ornavel::ERescue::BadSector);
    Check(map);
  }
  ornavel::CRescueMap again;
  if (!again.Parse(map.Text("fuzz"), why) || !(again.Blocks() == map.Blocks())) std::abort();
  return 0;
}
