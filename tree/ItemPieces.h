// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a carved item's bytes lie on the source: the one place everything that reads or describes
// them (save, archive, preview, listings, reports) takes them from, so an item put together from
// pieces is read as its pieces.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tree/Node.h"

namespace ornavel {

// length bytes of the item from SourceByte on, counted from the source's (volume's) first byte.
struct SItemStretch {
  uint64_t SourceByte = 0;
  uint64_t Bytes = 0;
  bool operator==(const SItemStretch&) const = default;
};

// Whether item.Pieces can stand for its bytes: none, or each holding bytes, the first at Start,
// adding up to Size.
bool PiecesFit(const CNode& item);

// The item's pieces in file order: its Pieces, or the one from Start holding Size bytes when it
// has none (or pieces that do not fit).
std::vector<SItemPiece> PiecesOf(const CNode& item);

// The item's bytes in file order on a source of sectorBytes-byte sectors: one stretch for each of
// PiecesOf, the first beginning Offset bytes into its sector. None when sectorBytes is 0 or a
// stretch would end past any source's end (the numbers overflow: a hostile session).
std::optional<std::vector<SItemStretch>> ItemStretches(const CNode& item, uint32_t sectorBytes);

// How many stretches the item is read as: 1, or the number of its pieces.
size_t PieceCount(const CNode& item);

// The completeness as a listing shows it: "reassembled (3 pieces)", "cut at byte 81920", or
// ItemEndText.
std::string ItemEndDescription(const CNode& item);

}  // namespace ornavel
