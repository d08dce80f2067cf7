#include "scan/formats/AtomWalk.h"

#include <cstring>

namespace ornavel {
namespace {

constexpr uint32_t kBrandSearchPositions = 500;
constexpr uint64_t kAtomHeader = 8;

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
      return true;
    case FourCC("PICT"):
      return set != EAtomSet::ThirdGen;
    case FourCC("qt  "):
      return set == EAtomSet::QuickTime;
    default:
      return false;
  }
}

std::string_view FirstBrandText(SectorHead h, std::initializer_list<std::string_view> texts) {
  for (uint32_t i = 0; i < kBrandSearchPositions; ++i) {
    for (std::string_view text : texts)
      if (std::memcmp(&h[i], text.data(), 3) == 0) return text;
  }
  return {};
}

uint64_t WalkAtoms(CFileWindow& window, uint64_t firstAtomSize, EAtomSet set,
                   const CChunkWalk::CMagic& magic) {
  if (firstAtomSize < kAtomHeader) return 0;
  auto step = [set](const CFileWindow& w, uint64_t pos) -> SChunkStep {
    const CByteReader atom = w.Reader(pos);
    const uint32_t size = atom.Be32(0);
    // An atom smaller than its own header (0: "to the end", 1: a 64-bit size) cannot be passed.
    if (size < kAtomHeader || !IsKnownAtom(atom.Be32(4), set)) return {};
    return {pos + size};
  };
  const auto walk = CChunkWalk(window, step, magic).Run(firstAtomSize, 1);
  return walk.Gone ? 0 : walk.End;
}

}  // namespace ornavel
