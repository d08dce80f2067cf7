// SPDX-License-Identifier: GPL-3.0-or-later
// The quick walk through a JPEG's scan data never calls whole what the decoder does not.

#include <cstdint>
#include <span>

#include "scan/formats/JpegDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  const std::span<const uint8_t> bytes(data, size);
  if (JpegBytesDecodeWhole(bytes, EJpegCheck::WalkOnly) &&
      !JpegBytesDecodeWhole(bytes, EJpegCheck::DecoderOnly))
    __builtin_trap();
  return 0;
}
