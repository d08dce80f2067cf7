// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A walk through the Huffman-coded data of one baseline scan, code by code, without computing the
// picture: the fast way to learn that the data holds every block of the image and then ends at
// the end-of-image marker. Decoding pixels costs several times more and adds nothing to that
// answer.

#include <array>
#include <cstddef>
#include <cstdint>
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

// True when the data from dataStart codes all McuCount MCUs with valid codes, restart markers in
// their order, and the first marker after the last MCU is the end-of-image marker closing the
// file. False means "not shown": a bad code, data that gives out before the last block, any other
// marker — cases left to the full decoder to judge.
bool ScanDataReachesImageEnd(std::span<const uint8_t> file, size_t dataStart,
                             const SEntropyScan& scan);

}  // namespace ornavel
