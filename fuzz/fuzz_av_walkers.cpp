// SPDX-License-Identifier: GPL-3.0-or-later
// Every audio and video type's scanners, and the shared walkers on their own, measuring a file at
// the start of an in-memory drive.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/MemorySource.h"
#include "scan/FileTypeTable.h"
#include "scan/ScannerSet.h"
#include "scan/formats/AtomWalk.h"
#include "scan/formats/FileWindow.h"
#include "scan/formats/MpegAudioWalk.h"
#include "scan/formats/MpegStreamWalk.h"

namespace {

constexpr uint64_t kWalkLimit = 2'147'483'648;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// One set per audio or video row, each holding only that row's scanners.
std::vector<ornavel::CScannerSet>& AudioVideoSets() {
  using namespace ornavel;
  static std::vector<CScannerSet> sets = [] {
    std::vector<CScannerSet> all;
    for (const SFileType* type : FileTypeTable()) {
      if (type->Category == ECategory::Photo) continue;
      all.emplace_back().AddType(*type);
    }
    return all;
  }();
  return sets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  // Whole sectors, so that a short file is still all there to be measured.
  std::vector<uint8_t> sectors(data, data + size);
  sectors.resize((size + 511) / 512 * 512);
  const fuzz::CMemorySource memory(sectors.data(), sectors.size());
  const uint64_t sourceBytes = sectors.size();

  for (CScannerSet& scanners : AudioVideoSets()) {
    const auto item = OfferSector(scanners, memory.Source(), 0, head);
    if (!item) continue;
    // RealAudio takes its length from the header alone; the walkers never pass the source.
    if (item->Extension == "RA")
      Check(item->Size < 0xA000'0001);
    else
      Check(item->Size <= sourceBytes && item->Size <= kWalkLimit);
  }

  auto buffer = std::make_unique<uint8_t[]>(63 * 512);
  CFileWindow window(memory.Source(), 0, kWorkBufferSectors, buffer.get());
  Check(WalkMpegAudioFrames(window, 0).Size <= sourceBytes);
  Check(WalkProgramStream(window).Size <= sourceBytes);
  Check(WalkElementaryStream(window, size).Size <= sourceBytes);
  EItemEnd end = EItemEnd::Unknown;
  Check(WalkAtoms(
            window, size > 0 ? data[0] : 0, EAtomSet::Iso, [](SectorHead) { return false; }, end) <=
        sourceBytes);
  return 0;
}
