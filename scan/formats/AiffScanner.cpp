// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/AiffScanner.h"

#include "platform/ByteReader.h"
#include "scan/formats/ChunkWalk.h"

namespace ornavel {
namespace {

// The chunks start behind "FORM", its 4-byte length and the 4-byte form type.
constexpr uint64_t kFirstChunk = 12;

// Bytes from a chunk's start to the next chunk's, beyond its length; 0 for an unknown name.
uint64_t ChunkOverhead(uint32_t name) {
  switch (name) {
    case FourCC("COMM"):
    case FourCC("SSND"):
    case FourCC("MARK"):
    case FourCC("INST"):
    case FourCC("MIDI"):
    case FourCC("AESD"):
    case FourCC("APPL"):
    case FourCC("COMT"):
    case FourCC("FVER"):
    case FourCC("AUTH"):
    case FourCC("(c) "):
      return 8;
    case FourCC("NAME"):
    case FourCC("ANNO"):
      return 9;
    default:
      return 0;
  }
}

// An unknown name returns an empty step, which ends the walk at that chunk.
SChunkStep AiffStep(const CFileWindow& window, uint64_t pos) {
  const CByteReader chunk = window.Reader(pos);
  const uint64_t overhead = ChunkOverhead(chunk.Be32(0));
  if (overhead == 0) return {};
  // A COMM chunk at 12 with length 18 leads to 12 + 8 + 18 = 38. The sum is 64-bit, so a length
  // near 4 GiB does not wrap.
  return {pos + overhead + chunk.Be32(4)};
}

}  // namespace

bool CAIFFScanner::Magic(SectorHead h) {
  return CByteReader(h).Be32(0) == FourCC("FORM");
}

int CAIFFScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  // The first chunk's length is at 16 and its data at 20, so length 18 puts the second chunk at
  // 38. Widening before the addition keeps a huge length from wrapping to a small offset.
  const uint64_t second = uint64_t{CByteReader(h).Be32(16)} + 20;
  // The bound is checked before the name is read, so a file whose first chunk reaches beyond the
  // header is rejected.
  return second + 4 <= h.size() && ChunkOverhead(CByteReader(h).Be32(second)) != 0;
}

uint64_t CAIFFScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  const auto walk = CChunkWalk(window, &AiffStep, &Magic).Run(kFirstChunk, 0);
  MarkEnd(walk.How);
  // Without one chunk passed there is nothing to measure, so the size is 0, as it is when the
  // device is gone.
  return walk.Gone || walk.Chunks == 0 ? 0 : walk.End;
}

namespace {

constexpr SRegistration kAiffRegistrations[] = {{&MakeScanner<CAIFFScanner>, {0x464F524D, 4}}};
constexpr SSignature kAiffPatterns[] = {{0x464F524D, 4}};
constexpr const char* kAiffExtensions[] = {"aif", "aiff", "aifc"};

}  // namespace

// constinit demands constant initialization, so static initializers in other source files can
// already read this entry.
constinit const SFileType kAiffFormat = {ECategory::Audio,   "AIF, AIFF, AIFC", "AIF,\t",
                                         kAiffRegistrations, kAiffPatterns,     kAiffExtensions};

}  // namespace ornavel
