// The photo types' scanners measuring a file at the start of an in-memory drive, offered the way
// the scan offers a sector.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/MemorySource.h"
#include "scan/FileTypeTable.h"
#include "scan/ScannerSet.h"

namespace {

using namespace ornavel;

// One set per photo row, each holding only that row's scanners.
std::vector<CScannerSet>& PhotoSets() {
  static std::vector<CScannerSet> sets = [] {
    std::vector<CScannerSet> all;
    for (const SFileType* type : FileTypeTable()) {
      if (type->Category != ECategory::Photo) continue;
      all.emplace_back().AddType(*type);
    }
    return all;
  }();
  return sets;
}

// A seed that is itself a file of one of the types keeps its magic at the start: the first set
// that matches it; none when no set does.
CScannerSet* MatchingSet(const uint8_t* data, size_t size) {
  if (size < 8) return nullptr;
  for (CScannerSet& set : PhotoSets())
    if (set.Match(std::span<const uint8_t, 8>(data, 8)) != 0) return &set;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CScannerSet* scanners = MatchingSet(data, size);
  if (!scanners) {  // otherwise the first byte picks, and the file follows it
    scanners = &PhotoSets()[data[0] % PhotoSets().size()];
    ++data;
    --size;
  }
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  const fuzz::CMemorySource memory(data, size);
  if (const auto item = OfferSector(*scanners, memory.Source(), 0, head)) {
    // A preview is placed by its sector and an offset inside that sector.
    if (item->Preview.Size != 0 && item->Preview.Offset >= 512) __builtin_trap();
  }
  return 0;
}
