// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/AtomWalk.h"

#include <cstring>

namespace ornavel {
namespace {

constexpr uint32_t kBrandSearchPositions = 500;
// A 32-bit size and a 32-bit type.
constexpr uint64_t kAtomHeader = 8;
constexpr uint64_t kLargestAtom = uint64_t{1} << 48;  // keeps walk positions far from overflow

}  // namespace

bool IsKnownAtom(uint32_t type, EAtomSet set) {
  switch (type) {
    case FourCC("ftyp"):
    case FourCC("moov"):
    case FourCC("mdat"):
    case FourCC("free"):
    case FourCC("skip"):
    case FourCC("wide"):
    case FourCC("pnot"):
    case FourCC("uuid"):
    // The top-level boxes of fragmented and segmented files.
    case FourCC("moof"):
    case FourCC("mfra"):
    case FourCC("sidx"):
    case FourCC("ssix"):
    case FourCC("styp"):
    case FourCC("emsg"):
    case FourCC("prft"):
      return true;
    case FourCC("PICT"):
      return set != EAtomSet::ThirdGen;
    case FourCC("qt  "):
      return set == EAtomSet::QuickTime;
    default:
      return false;
  }
}

// Positions form the outer loop, so the earliest occurrence wins whatever the order of texts.
// Exactly three bytes are compared: each text needs at least three, and the header at least 502,
// since the last position is 499.
std::string_view FirstBrandText(SectorHead h, std::initializer_list<std::string_view> texts) {
  for (uint32_t i = 0; i < kBrandSearchPositions; ++i) {
    for (std::string_view text : texts)
      if (std::memcmp(&h[i], text.data(), 3) == 0) return text;
  }
  return {};
}

uint64_t WalkAtoms(CFileWindow& window, uint64_t firstAtomSize, EAtomSet set,
                   const CChunkWalk::CMagic& magic, EItemEnd& end) {
  // A smaller size would start the walk inside the first atom's own header. This return leaves end
  // as the caller set it.
  if (firstAtomSize < kAtomHeader) return 0;
  auto step = [set](const CFileWindow& w, uint64_t pos) -> SChunkStep {
    const CByteReader atom = w.Reader(pos);
    if (!IsKnownAtom(atom.Be32(4), set)) return {};
    uint64_t size = atom.Be32(0);
    // Size 1: the 64-bit size follows the type. Size 0 ("to the end") cannot be measured.
    if (size == 1) {
      size = atom.Be64(8);
      // The long form has a 16-byte header, so a smaller size is invalid; the upper bound keeps
      // pos + size from wrapping.
      if (size < kAtomHeader + 8 || size > kLargestAtom) return {};
    }
    // Rejects 0 and 2 to 7. A size of 0 would leave the walk at the same position.
    if (size < kAtomHeader) return {};
    return {pos + size};
  };
  // The 1 counts the first atom as passed, so a file with no known second atom still ends at
  // firstAtomSize. With a first atom of 32 bytes and a second of 1000, the walk goes from 32 to
  // 1032.
  const auto walk = CChunkWalk(window, step, magic).Run(firstAtomSize, 1);
  end = walk.How;
  return walk.Gone ? 0 : walk.End;
}

}  // namespace ornavel
