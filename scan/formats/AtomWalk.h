// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISO base-media atom walk shared by MOV, MP4, M4V, M4A, M4B and 3GP: top-level atoms passed
// by their 32-bit sizes until an unknown type, plus the brand tests that tell the types apart.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "scan/formats/ChunkWalk.h"

namespace ornavel {

enum class EAtomSet {
  Iso,        // ftyp moov mdat free skip wide pnot uuid PICT, and the fragment boxes
  QuickTime,  // the same plus "qt  "
  ThirdGen,   // the same without PICT
};

bool IsKnownAtom(uint32_t type, EAtomSet set);

// Of the three-letter texts, the one found first when every position 0..499 of the header is
// tried in turn; empty when none occurs.
std::string_view FirstBrandText(SectorHead header, std::initializer_list<std::string_view> texts);

// The end of the last known top-level atom, walking from the second atom at firstAtomSize (the
// first atom counts as passed) by the atoms' 32- or 64-bit sizes; 0 when the device vanished or
// the first atom is too small. end says how the walk ended.
uint64_t WalkAtoms(CFileWindow& window, uint64_t firstAtomSize, EAtomSet set,
                   const CChunkWalk::CMagic& magic, EItemEnd& end);

}  // namespace ornavel
