// SPDX-License-Identifier: GPL-3.0-or-later
// A mapping-pairs array: DecodeRuns appends at most one run per two bytes of input.

#include <cstdlib>

#include "fs/DataRuns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ornavel::CRunList runs;
  const size_t added = ornavel::DecodeRuns({data, size}, 0, runs);
  if (added != runs.size() || added > size / 2) std::abort();
  return 0;
}
