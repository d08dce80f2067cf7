// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG scanner measuring a file at the start of an in-memory drive.

#include <cstdint>
#include <cstring>

#include "fuzz/MemorySource.h"
#include "scan/ScannerSet.h"
#include "scan/formats/JpgScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  static CScannerSet scanners = [] {
    CScannerSet set;
    set.AddType(kJpgFormat);
    return set;
  }();
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  const fuzz::CMemorySource memory(data, size);
  if (const auto item = OfferSector(scanners, memory.Source(), 0, head)) {
    if (item->Size >= 31'457'280) __builtin_trap();  // never past the 30 MiB limit
  }
  return 0;
}
