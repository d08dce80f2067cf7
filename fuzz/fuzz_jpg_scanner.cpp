// The JPEG scanner measuring a file at the start of an in-memory drive.

#include <cstdint>
#include <cstring>

#include "fuzz/MemorySource.h"
#include "scan/formats/JpgScanner.h"
#include "storage/StorageMedia.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  fuzz::UseAsCurrentSource(data, size);
  CJpgScanner scanner;
  if (scanner.IsHeader(head) == 1 && scanner.Validate(0, head) == 1) {
    const uint64_t length = scanner.GetFileSize(0, head);
    if (length >= 31'457'280) __builtin_trap();  // never past the 30 MiB limit
  }
  fuzz::ReleaseCurrentSource();
  return 0;
}
