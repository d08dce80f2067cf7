// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/JpegScanWalk.h"

#include <cstring>

namespace ornavel {
namespace {

// A code this short is found with one table lookup, and with its extra bits when they fit too.
constexpr int kLookBits = 11;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint64_t kBreakSlack = 64;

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
  CScanBits(std::span<const uint8_t> bytes, size_t start)
      : At(bytes.data() + start), End(bytes.data() + bytes.size()), Start(bytes.data()) {}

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

  // Whether the bits gave out at the bytes' end (rather than at a marker or in a bad code).
  bool AtBytesEnd() const { return Stopped && (At == End || FillRunsToEnd); }

  // Loads the first bits, of which the first byte's skip are already taken; false when the
  // bytes end first.
  bool Resume(int skip) {
    Fill();
    return Drop(skip);
  }

  // Where the coding must give way to a marker: the bits left are the last byte's padding, and
  // the marker (after any 0xFF fill bytes) comes next. Its code, or 0 when data bytes come
  // first or the bytes end first (AtBytesEnd tells).
  uint8_t MarkerHere() {
    if (Count < 8) Fill();
    if (Count >= 8) return 0;
    const uint8_t* at = At;
    while (at != End && *at == 0xFF)
      ++at;
    if (at == End || at == At) return 0;
    Buffer = 0;
    Count = 0;
    Stopped = false;
    At = at + 1;
    return *at;
  }

  // The byte holding the next bit not taken, and how many of its bits are taken.
  void Taken(size_t& byte, uint8_t& bit) const {
    const uint8_t* at = At;
    int held = Count;
    for (; held > 0; held -= 8) {
      // Back over one data byte: a stuffed 0xFF 0x00 (after any fill bytes) is one.
      --at;
      if (*at == 0x00 && at > Start && at[-1] == 0xFF) {
        --at;
        while (at > Start && at[-1] == 0xFF)
          --at;
      }
    }
    byte = static_cast<size_t>(at - Start);
    bit = static_cast<uint8_t>(-held);
  }
  size_t Loaded() const { return static_cast<size_t>(At - Start); }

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
        if (next == End || *next != 0) {  // a marker, or bytes that end before saying
          Stopped = true;
          FillRunsToEnd = next == End;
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
  bool FillRunsToEnd = false;  // stopped at 0xFF bytes that last to the end
};

}  // namespace

struct CScanWalker::STables {
  std::array<SDecodeTable, 4> Dc, Ac;
};

bool CScanWalker::Prepare(const SEntropyScan& scan) {
  if (scan.McuBlocks.empty()) return false;
  auto tables = std::make_shared<STables>();
  std::array<bool, 4> dcReady{}, acReady{};
  for (const SEntropyScan::SBlock& block : scan.McuBlocks) {
    if (block.Dc >= 4 || block.Ac >= 4) return false;
    if (!dcReady[block.Dc] && !MakeDecodeTable(scan.DcTables[block.Dc], true, tables->Dc[block.Dc]))
      return false;
    if (!acReady[block.Ac] &&
        !MakeDecodeTable(scan.AcTables[block.Ac], false, tables->Ac[block.Ac]))
      return false;
    dcReady[block.Dc] = acReady[block.Ac] = true;
  }
  Tables = std::move(tables);
  Blocks = scan.McuBlocks;
  McuCount = scan.McuCount;
  RestartInterval = scan.RestartInterval;
  return true;
}

SWalkState CScanWalker::Begin(uint64_t dataStart) const {
  SWalkState state;
  state.Byte = dataStart;
  state.RestartsToGo = RestartInterval;
  return state;
}

SWalkResult CScanWalker::Walk(std::span<const uint8_t> bytes, const SWalkState& from, bool more,
                              SWalkMarks* marks) const {
  SWalkResult result;
  const uint64_t base = from.Byte;
  CScanBits bits(bytes, 0);
  SWalkState state = from;
  const auto stateHere = [&] {
    size_t byte;
    uint8_t bit;
    bits.Taken(byte, bit);
    state.Byte = base + byte;
    state.Bit = bit;
    return state;
  };
  SWalkState last = from;
  const bool marking = marks && marks->Stride;
  uint64_t nextMark = 0;
  if (marking) {
    const uint64_t into = (base + marks->Stride - marks->Phase % marks->Stride) % marks->Stride;
    nextMark = base - into + marks->Stride;
  }
  // A break is noticed up to a code or a marker's fill bytes early: the boundary just after it
  // may be where the foreign bytes begin.
  const auto brokeAt = [&](uint64_t at) {
    result.End = EWalkEnd::Broke;
    result.At = at;
    if (marking && nextMark <= at + kBreakSlack) marks->At.push_back({nextMark, last});
    return result;
  };
  // The bytes ended with no fault: more may follow, or the data ended early.
  const auto ranOut = [&] {
    if (!more) return brokeAt(base + bytes.size());
    result.End = EWalkEnd::RanOut;
    result.Last = last;
    return result;
  };
  if (!Tables) return brokeAt(base);
  if (from.Bit && !bits.Resume(from.Bit)) return ranOut();
  const STables& tables = *Tables;
  // At a restart or the end: a marker right after the last MCU's padding. False when the bytes
  // end first; code 0 when data comes first.
  const auto markerHere = [&](uint8_t& code) {
    code = bits.MarkerHere();
    return code != 0 || !bits.AtBytesEnd();
  };
  // Between two MCUs: the boundaries passed get the state before, and this one is the last.
  const auto betweenMcus = [&] {
    if (marking) {
      while (base + bits.Loaded() > nextMark) {
        marks->At.push_back({nextMark, last});
        nextMark += marks->Stride;
      }
    }
    if (marking || more) last = stateHere();
  };
  for (; state.Mcu < McuCount; ++state.Mcu) {
    betweenMcus();
    if (RestartInterval) {
      if (state.RestartsToGo == 0) {
        const uint64_t at = stateHere().Byte;
        uint8_t code;
        if (!markerHere(code)) return ranOut();
        if (code != kFirstRestart + state.NextRestart) return brokeAt(at);
        state.NextRestart = (state.NextRestart + 1) & 7;
        state.RestartsToGo = RestartInterval;
      }
      --state.RestartsToGo;
    }
    for (const SEntropyScan::SBlock& block : Blocks) {
      int symbol;
      if (!bits.Next(tables.Dc[block.Dc], symbol))
        return bits.AtBytesEnd() ? ranOut() : brokeAt(stateHere().Byte);
      const SDecodeTable& acTable = tables.Ac[block.Ac];
      for (uint32_t k = 1; k < 64;) {
        if (!bits.Next(acTable, symbol))
          return bits.AtBytesEnd() ? ranOut() : brokeAt(stateHere().Byte);
        k += Advance(static_cast<uint32_t>(symbol));
        // A coefficient past the block's last, or sixteen zeros with none after them.
        if ((symbol & 15) ? k > 64 : symbol == 0xF0 && k >= 64) return brokeAt(stateHere().Byte);
      }
    }
  }
  betweenMcus();
  const uint64_t at = stateHere().Byte;
  uint8_t code;
  if (!markerHere(code)) return ranOut();
  if (code != kEndOfImage) return brokeAt(at);
  result.End = EWalkEnd::Whole;
  result.At = base + bits.Loaded();
  return result;
}

SWalkResult WalkScanData(std::span<const uint8_t> file, size_t dataStart,
                         const SEntropyScan& scan) {
  CScanWalker walker;
  SWalkResult result;
  if (dataStart > file.size() || !walker.Prepare(scan)) {
    result.At = dataStart;
    return result;
  }
  return walker.Walk(file.subspan(dataStart), walker.Begin(dataStart), false);
}

}  // namespace ornavel
