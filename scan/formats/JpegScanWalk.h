// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A walk through the Huffman-coded data of one baseline scan, code by code, without computing the
// picture: the fast way to learn that the data holds every block of the image and then ends at
// the end-of-image marker, and where it stops being this image's when it does not. Decoding
// pixels costs several times more and adds nothing to that answer. A walk can stop between two
// MCUs and go on from there over other bytes, which is how a file's continuation is tried.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ornavel {

// A Huffman table as a DHT segment lists it: how many codes of each length 1-16 (Counts[0] is
// unused), then the symbols in code order.
struct SHuffmanCodes {
  std::array<uint8_t, 17> Counts{};
  std::array<uint8_t, 256> Symbols{};
};

// The shape of one interleaved scan that covers the whole image.
struct SEntropyScan {
  std::array<SHuffmanCodes, 4> DcTables;
  std::array<SHuffmanCodes, 4> AcTables;
  struct SBlock {
    uint8_t Dc = 0;  // table numbers
    uint8_t Ac = 0;
  };
  std::vector<SBlock> McuBlocks;  // the blocks of one MCU, in coding order
  uint64_t McuCount = 0;
  uint32_t RestartInterval = 0;  // MCUs between restart markers; 0 = none
};

// Where a walk stands between two MCUs: enough to go on from there.
struct SWalkState {
  uint64_t Byte = 0;  // the byte holding the next bit, counted as the walked bytes are
  uint8_t Bit = 0;    // bits of that byte already taken
  uint64_t Mcu = 0;   // MCUs walked
  uint32_t RestartsToGo = 0;
  uint8_t NextRestart = 0;
};

enum class EWalkEnd {
  Whole,   // every MCU, restart markers in order, then the end-of-image marker
  Broke,   // the data stops being this scan's at At
  RanOut,  // the bytes given ended first, with no fault in them
};

struct SWalkResult {
  EWalkEnd End = EWalkEnd::Broke;
  uint64_t At = 0;  // Whole: the byte after the end-of-image marker; Broke: where the data stopped
  SWalkState Last;  // RanOut: the last state from which more bytes can be walked
};

// Every cluster boundary a walk passes (bytes at Phase + k × Stride), with the last state
// between two MCUs whose bytes all lie before it.
struct SWalkMarks {
  uint64_t Stride = 0;  // 0: none kept
  uint64_t Phase = 0;
  std::vector<std::pair<uint64_t, SWalkState>> At;
};

class CScanWalker {
 public:
  // False when a table the scan uses is not a valid Huffman table.
  bool Prepare(const SEntropyScan& scan);
  // The state at the scan data's first byte.
  SWalkState Begin(uint64_t dataStart) const;
  // Walks bytes, which begin at from.Byte. more: other bytes follow them (the walk says RanOut
  // where they end), else the data ends with them.
  SWalkResult Walk(std::span<const uint8_t> bytes, const SWalkState& from, bool more,
                   SWalkMarks* marks = nullptr) const;

 private:
  struct STables;
  std::shared_ptr<const STables> Tables;
  std::vector<SEntropyScan::SBlock> Blocks;
  uint64_t McuCount = 0;
  uint32_t RestartInterval = 0;
};

// Whether the data from dataStart codes all McuCount MCUs with valid codes, no AC run past the
// block's end, restart markers in their order and nothing between them, and the first marker
// after the last MCU is the end-of-image marker closing the file; if not, where it stops.
SWalkResult WalkScanData(std::span<const uint8_t> file, size_t dataStart, const SEntropyScan& scan);

}  // namespace ornavel
