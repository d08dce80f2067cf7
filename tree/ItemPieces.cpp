// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/ItemPieces.h"

#include <algorithm>
#include <limits>

namespace ornavel {

// Turns a carved item's sector-based pieces into byte ranges on the source and into text for
// listings. PiecesOf applies the check in PiecesFit, so pieces that disagree with Start and Size
// give way to a single run. ItemStretches and PieceCount both build on PiecesOf and so agree on
// the number of runs.
bool PiecesFit(const CNode& item) {
  if (item.Pieces.empty()) return true;
  if (item.Pieces.front().Sector != item.Start) return false;
  uint64_t total = 0;
  for (const SItemPiece& piece : item.Pieces) {
    if (piece.Bytes == 0 || piece.Bytes > item.Size - total) return false;
    total += piece.Bytes;
  }
  return total == item.Size;
}

std::vector<SItemPiece> PiecesOf(const CNode& item) {
  if (item.Pieces.empty() || !PiecesFit(item)) return {{item.Start, item.Size}};
  return item.Pieces;
}

std::optional<std::vector<SItemStretch>> ItemStretches(const CNode& item, uint32_t sectorBytes) {
  if (sectorBytes == 0) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // A negative offset counts as 0; the cast alone would make it a huge number.
  const uint64_t offset = static_cast<uint64_t>(std::max(item.Offset, 0));
  std::vector<SItemStretch> stretches;
  auto add = [&](uint64_t sector, uint64_t skip, uint64_t bytes) {
    // Each test compares with the room left below the maximum, so none can wrap itself. Sector 3
    // of 512 bytes with skip 16 gives byte 1552.
    if (sector > kMax / sectorBytes || sector * sectorBytes > kMax - skip ||
        sector * sectorBytes + skip > kMax - bytes)
      return false;
    stretches.push_back({sector * sectorBytes + skip, bytes});
    return true;
  };
  const std::vector<SItemPiece> pieces = PiecesOf(item);
  for (size_t i = 0; i < pieces.size(); ++i)
    if (!add(pieces[i].Sector, i == 0 ? offset : 0, pieces[i].Bytes)) return std::nullopt;
  return stretches;
}

size_t PieceCount(const CNode& item) {
  return PiecesOf(item).size();
}

std::string ItemEndDescription(const CNode& item) {
  if (item.End == EItemEnd::Reassembled)
    return "reassembled (" + std::to_string(PieceCount(item)) + " pieces)";
  if (item.End == EItemEnd::Cut && item.CutAt != 0)
    return "cut at byte " + std::to_string(item.CutAt);
  return ItemEndText(item.End);
}

}  // namespace ornavel
