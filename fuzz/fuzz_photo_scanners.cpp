// The PNG, GIF, BMP, PSD, CRW, RAF, MRW and X3F scanners measuring a file at the start of an
// in-memory drive; the first input byte picks the scanner.

#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/MemorySource.h"
#include "scan/formats/BmpScanner.h"
#include "scan/formats/CanonCRWScanner.h"
#include "scan/formats/FujiRAFScanners.h"
#include "scan/formats/GifScanner.h"
#include "scan/formats/MrwScanner.h"
#include "scan/formats/PngScanner.h"
#include "scan/formats/PsdScanner.h"
#include "scan/formats/X3FScanner.h"
#include "storage/StorageMedia.h"

namespace {

std::unique_ptr<ornavel::CScanner> Pick(uint8_t choice) {
  using namespace ornavel;
  switch (choice % 8) {
    case 0:
      return std::make_unique<CPNGScanner>();
    case 1:
      return std::make_unique<CGIFScanner>();
    case 2:
      return std::make_unique<CBMPScanner>();
    case 3:
      return std::make_unique<CPsdScanner>();
    case 4:
      return std::make_unique<CCanonCRWScanner>();
    case 5:
      return std::make_unique<CFujiRAFScanners>();
    case 6:
      return std::make_unique<CMrwScanner>();
    default:
      return std::make_unique<CX3FScanner>();
  }
}

// A seed that is itself a file of one of the formats keeps its magic at the start: pick by magic.
uint8_t ChoiceFor(const uint8_t* data, size_t size) {
  struct SMagic {
    const char* Bytes;
    size_t Length;
  };
  static constexpr SMagic kMagics[] = {{"\x89PNG", 4},  {"GIF", 3},  {"BM", 2},    {"8BPS", 4},
                                       {"II\x1A\0", 4}, {"FUJI", 4}, {"\0MRM", 4}, {"FOVb", 4}};
  for (uint8_t i = 0; i < 8; ++i)
    if (size >= kMagics[i].Length && std::memcmp(data, kMagics[i].Bytes, kMagics[i].Length) == 0)
      return i;
  return 0xFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  if (size == 0) return 0;
  uint8_t choice = ChoiceFor(data, size);
  if (choice == 0xFF) {  // otherwise the first byte picks, and the file follows it
    choice = data[0];
    ++data;
    --size;
  }
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  fuzz::UseAsCurrentSource(data, size);
  auto scanner = Pick(choice);
  scanner->AllocateWorkBuffer(512, 63);
  if (scanner->IsHeader(head) == 1 && scanner->Validate(0, head) == 1) {
    scanner->GetFileSize(0, head);
    // A preview is placed by its sector and an offset inside that sector.
    const uint64_t preview = scanner->GetPreviewSize();
    if (preview != 0 && scanner->GetPreviewOffset() >= 512) __builtin_trap();
  }
  scanner->ReleaseWorkBuffer();
  fuzz::ReleaseCurrentSource();
  return 0;
}
