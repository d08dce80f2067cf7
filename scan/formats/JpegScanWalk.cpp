// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/JpegScanWalk.h"

#include <cstring>

namespace ornavel {
namespace {

// A code this short is found with one table lookup, and with its extra bits when they fit too.
constexpr int kLookBits = 11;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kFirstRestart = 0xD0;

// How far an AC symbol moves through the block's 63 coefficients: past its run of zeros and
// its own value, sixteen zeros, or (end of block) out of the block.
constexpr uint32_t Advance(uint32_t symbol) {
  const uint32_t run = symbol >> 4;
  return (symbol & 15) ? run + 1 : run == 15 ? 16 : 64;
}

// A Huffman table made ready for decoding, the canonical way (ITU T.81 annex C).
struct SDecodeTable {
  // Per kLookBits-bit prefix: the symbol's advance (<< 24), the bits taken by code and extra bits
  // together when they fit (<< 16), the code's length (<< 8) and its symbol; 0 for a longer code.
  std::array<uint32_t, 1 << kLookBits> Fast{};
  std::array<int32_t, 17> MaxCode{};  // per length; -1 when no code has it
  std::array<int32_t, 17> ValueOffset{};
  std::array<uint8_t, 256> Symbols{};
};

// Every symbol's low four bits count the extra bits after its code: a DC symbol has no others.
bool MakeDecodeTable(const SHuffmanCodes& codes, bool dc, SDecodeTable& table) {
  std::array<uint8_t, 257> lengths{};
  std::array<uint32_t, 257> codeOf{};
  size_t count = 0;
  for (int length = 1; length <= 16; ++length)
    for (int i = 0; i < codes.Counts[length]; ++i) {
      if (count >= 256) return false;
      lengths[count++] = static_cast<uint8_t>(length);
    }
  uint32_t code = 0;
  for (size_t p = 0, length = lengths[0]; p < count; ++length, code <<= 1) {
    while (p < count && lengths[p] == length)
      codeOf[p++] = code++;
    if (code >= (1u << length)) return false;  // no room left, or an all-ones code
  }
  table.Symbols = codes.Symbols;
  for (size_t p = 0, length = 1; length <= 16; ++length) {
    table.MaxCode[length] = -1;
    if (codes.Counts[length] == 0) continue;
    table.ValueOffset[length] = static_cast<int32_t>(p) - static_cast<int32_t>(codeOf[p]);
    p += codes.Counts[length];
    table.MaxCode[length] = static_cast<int32_t>(codeOf[p - 1]);
  }
  for (size_t p = 0; p < count; ++p)
    if (dc && codes.Symbols[p] > 15) return false;
  for (size_t p = 0; p < count && lengths[p] <= kLookBits; ++p) {
    const int spare = kLookBits - lengths[p];
    const uint32_t first = codeOf[p] << spare;
    const uint32_t symbol = codes.Symbols[p];
    const uint32_t whole = lengths[p] + (symbol & 15);
    const uint32_t entry = Advance(symbol) << 24 | (whole <= kLookBits ? whole << 16 : 0) |
                           uint32_t{lengths[p]} << 8 | symbol;
    for (uint32_t fill = 0; fill < (1u << spare); ++fill)
      table.Fast[first | fill] = entry;
  }
  return true;
}

// The scan's bits, most significant first, with stuffed zero bytes taken out. Filling stops at
// a marker (0xFF followed by neither 0x00 nor another 0xFF) and at the data's end.
class CScanBits {
 public:
  CScanBits(std::span<const uint8_t> file, size_t start)
      : At(file.data() + start), End(file.data() + file.size()), Start(file.data()) {}

  // The next Huffman code of the table and its extra bits; false for a bad code or one that
  // needs bits the data does not hold.
  // Inlined: the walk's time goes into this call, once per code.
  [[gnu::always_inline]] bool Next(const SDecodeTable& table, int& symbol) {
    if (Count < 32) Fill();
    const uint32_t fast = table.Fast[Buffer >> (64 - kLookBits)];
    if (const int whole = static_cast<int>(fast >> 16 & 0xFF); whole != 0 && whole <= Count) {
      Buffer <<= whole;
      Count -= whole;
      symbol = static_cast<int>(fast & 0xFF);
      return true;
    }
    int length = static_cast<int>(fast >> 8 & 0xFF);
    if (length) {
      symbol = static_cast<int>(fast & 0xFF);
    } else {
      length = kLookBits + 1;
      auto code = static_cast<int32_t>(Buffer >> (64 - length));
      while (code > table.MaxCode[length]) {
        if (++length > 16) return false;
        code = static_cast<int32_t>(Buffer >> (64 - length));
      }
      symbol = table.Symbols[(code + table.ValueOffset[length]) & 0xFF];
    }
    return Drop(length) && Drop(symbol & 15);
  }

  bool Drop(int bits) {
    if (bits > Count) return false;
    Buffer <<= bits;
    Count -= bits;
    return true;
  }

  // Forgets the bits held and reads the next marker's code the way a decoder looks for one:
  // bytes before it are passed over, as are 0xFF fill bytes and stuffed 0xFF 0x00 pairs.
  // 0 when the data ends first.
  uint8_t NextMarker() {
    Buffer = 0;
    Count = 0;
    Stopped = false;
    for (;;) {
      while (At != End && *At != 0xFF)
        ++At;
      while (At != End && *At == 0xFF)
        ++At;
      if (At == End) return 0;
      if (const uint8_t code = *At++; code != 0) return code;
    }
  }

  size_t Position() const { return static_cast<size_t>(At - Start); }

 private:
  [[gnu::always_inline]] void Fill() {
    // Eight bytes at once while none of them is 0xFF.
    if (End - At >= 8 && !Stopped) {
      uint64_t word;
      std::memcpy(&word, At, 8);
      word = __builtin_bswap64(word);
      const uint64_t flipped = ~word;
      if (((flipped - 0x0101010101010101) & ~flipped & 0x8080808080808080) == 0) {
        const int take = (64 - Count) >> 3;
        Buffer |= (word & ~uint64_t{0} << (64 - 8 * take)) >> Count;
        Count += 8 * take;
        At += take;
        return;
      }
    }
    FillByBytes();
  }

  // Near a 0xFF byte or the data's end.
  [[gnu::noinline]] void FillByBytes() {
    while (Count <= 56 && !Stopped) {
      if (At == End) {
        Stopped = true;
        break;
      }
      const uint8_t byte = *At;
      if (byte != 0xFF) {
        ++At;
      } else {
        const uint8_t* next = At + 1;
        while (next != End && *next == 0xFF)
          ++next;
        if (next == End || *next != 0) {  // a marker: the data ends before it
          Stopped = true;
          break;
        }
        At = next + 1;
      }
      Buffer |= uint64_t{byte} << (56 - Count);
      Count += 8;
    }
  }

  const uint8_t* At;
  const uint8_t* End;
  const uint8_t* Start;
  uint64_t Buffer = 0;  // Count bits, top-aligned; zeros below them
  int Count = 0;
  bool Stopped = false;
};

}  // namespace

bool ScanDataReachesImageEnd(std::span<const uint8_t> file, size_t dataStart,
                             const SEntropyScan& scan) {
  if (dataStart > file.size() || scan.McuBlocks.empty()) return false;
  std::array<SDecodeTable, 4> dc, ac;
  std::array<bool, 4> dcReady{}, acReady{};
  for (const SEntropyScan::SBlock& block : scan.McuBlocks) {
    if (block.Dc >= 4 || block.Ac >= 4) return false;
    if (!dcReady[block.Dc] && !MakeDecodeTable(scan.DcTables[block.Dc], true, dc[block.Dc]))
      return false;
    if (!acReady[block.Ac] && !MakeDecodeTable(scan.AcTables[block.Ac], false, ac[block.Ac]))
      return false;
    dcReady[block.Dc] = acReady[block.Ac] = true;
  }

  CScanBits bits(file, dataStart);
  uint32_t restartsToGo = scan.RestartInterval;
  uint8_t nextRestart = 0;
  for (uint64_t mcu = 0; mcu < scan.McuCount; ++mcu) {
    if (scan.RestartInterval) {
      if (restartsToGo == 0) {
        if (bits.NextMarker() != kFirstRestart + nextRestart) return false;
        nextRestart = (nextRestart + 1) & 7;
        restartsToGo = scan.RestartInterval;
      }
      --restartsToGo;
    }
    for (const SEntropyScan::SBlock& block : scan.McuBlocks) {
      int symbol;
      if (!bits.Next(dc[block.Dc], symbol)) return false;
      const SDecodeTable& acTable = ac[block.Ac];
      for (uint32_t k = 1; k < 64; k += Advance(static_cast<uint32_t>(symbol)))
        if (!bits.Next(acTable, symbol)) return false;
    }
  }
  return bits.NextMarker() == kEndOfImage && bits.Position() == file.size();
}

}  // namespace ornavel
