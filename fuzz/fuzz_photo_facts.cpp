// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's first bytes, whatever they hold, give facts that a camera could have written: a
// printable camera name of at most 64 characters and a size with both sides or neither.

#include <cstdint>
#include <span>

#include "scan/PhotoFacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  const std::optional<SPhotoFacts> facts =
      PhotoFactsFromBytes(std::span<const uint8_t>(data, size));
  if (!facts) return 0;
  if (facts->Camera.size() > 64 || (facts->Width == 0) != (facts->Height == 0) ||
      facts->TakenAt < 0)
    __builtin_trap();
  for (char c : facts->Camera)
    if (c < 0x20 || c > 0x7E) __builtin_trap();
  return 0;
}
