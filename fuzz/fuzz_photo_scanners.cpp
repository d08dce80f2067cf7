// SPDX-License-Identifier: GPL-3.0-or-later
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

// A seed that is itself a file of one of the types keeps its magic at the start: every set that
// matches it (a TIFF-shaped file matches each TIFF-structured type's set); none when no set does.
std::vector<CScannerSet*> MatchingSets(const uint8_t* data, size_t size) {
  std::vector<CScannerSet*> matching;
  if (size < 8) return matching;
  for (CScannerSet& set : PhotoSets())
    if (set.Match(std::span<const uint8_t, 8>(data, 8)) != 0) matching.push_back(&set);
  return matching;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<CScannerSet*> sets = MatchingSets(data, size);
  if (sets.empty()) {  // otherwise the first byte picks, and the file follows it
    sets.push_back(&PhotoSets()[data[0] % PhotoSets().size()]);
    ++data;
    --size;
  }
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  const fuzz::CMemorySource memory(data, size);
  for (CScannerSet* scanners : sets) {
    if (const auto item = OfferSector(*scanners, memory.Source(), 0, head)) {
      // A preview is placed by its sector and an offset inside that sector.
      if (item->Preview.Size != 0 && item->Preview.Offset >= 512) __builtin_trap();
    }
  }
  return 0;
}
