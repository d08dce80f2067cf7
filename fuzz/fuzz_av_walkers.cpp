// Every audio and video scanner, and the shared walkers on their own, measuring a file at the
// start of an in-memory drive.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/MemorySource.h"
#include "scan/formats/AtomWalk.h"
#include "scan/formats/AudioVideoScanners.h"
#include "scan/formats/MpegAudioWalk.h"
#include "scan/formats/MpegStreamWalk.h"
#include "storage/StorageMedia.h"

namespace {

constexpr uint64_t kWalkLimit = 2'147'483'648;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  uint8_t head[512] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  // Whole sectors, so that a short file is still all there to be measured.
  std::vector<uint8_t> sectors(data, data + size);
  sectors.resize((size + 511) / 512 * 512);
  fuzz::UseAsCurrentSource(sectors.data(), sectors.size());
  const uint64_t sourceBytes = sectors.size();

  static const CScannerFactories factories = [] {
    CScannerFactories all;
    AddAudioVideoScanners(all);
    return all;
  }();
  for (const auto& [name, make] : factories) {
    auto scanner = make();
    if (!scanner->AllocateWorkBuffer(512, 63)) continue;
    if (scanner->IsHeader(head) != 1 || scanner->Validate(0, head) != 1) continue;
    const uint64_t length = scanner->GetFileSize(0, head);
    // RealAudio takes its length from the header alone; the walkers never pass the source.
    if (scanner->GetExtension() == "RA")
      Check(length < 0xA000'0001);
    else
      Check(length <= sourceBytes && length <= kWalkLimit);
  }

  auto buffer = std::make_unique<uint8_t[]>(63 * 512);
  CSectorWindow window(buffer.get(), 0);
  Check(WalkMpegAudioFrames(window, 0) <= sourceBytes);
  Check(WalkProgramStream(window) <= sourceBytes);
  Check(WalkElementaryStream(window, size) <= sourceBytes);
  Check(WalkAtoms(window, size > 0 ? data[0] : 0, EAtomSet::Iso,
                  [](SectorHead) { return false; }) <= sourceBytes);

  fuzz::ReleaseCurrentSource();
  return 0;
}
