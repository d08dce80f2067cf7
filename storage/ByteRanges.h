// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of an item that a copy could not read: byte ranges counted from the item's first
// byte, in order, apart from each other.

#include <cstdint>
#include <string>
#include <vector>

namespace ornavel {

class CByteRanges {
 public:
  struct SRange {
    uint64_t First = 0;
    uint64_t Length = 0;
  };
  // Adds length bytes at first, which lies at or past the end of every range held; joined to the
  // last range when they touch.
  void Add(uint64_t first, uint64_t length);
  void Clear() { Ranges.clear(); }
  bool Empty() const { return Ranges.empty(); }
  uint64_t Bytes() const;
  const std::vector<SRange>& List() const { return Ranges; }
  // "bytes 4096-4607 and 9216-10239" (last bytes included), the first few ranges when there are
  // many, for a note that says which bytes of a file are zeros.
  std::string Describe() const;

 private:
  std::vector<SRange> Ranges;
};

}  // namespace ornavel
