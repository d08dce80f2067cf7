// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ByteRanges.h"

#include <algorithm>

namespace ornavel {
namespace {

// A note names this many ranges at most; a dying card can have thousands.
constexpr size_t kRangesNamed = 8;

}  // namespace

void CByteRanges::Add(uint64_t first, uint64_t length) {
  if (length == 0) return;
  // Ranges arrive in order, so only the last can touch the new one: 4096 with length 512, then
  // 4608 with 512, become 4096 with 1024.
  if (!Ranges.empty() && Ranges.back().First + Ranges.back().Length == first) {
    Ranges.back().Length += length;
    return;
  }
  Ranges.push_back({first, length});
}

uint64_t CByteRanges::Bytes() const {
  uint64_t bytes = 0;
  for (const SRange& range : Ranges)
    bytes += range.Length;
  return bytes;
}

std::string CByteRanges::Describe() const {
  std::string text = "bytes ";
  const size_t named = std::min(Ranges.size(), kRangesNamed);
  for (size_t i = 0; i < named; ++i) {
    // The last range gets "and" only when all are named; of ten ranges, eight are joined by commas
    // and "and 2 more ranges" follows.
    if (i > 0) text += i + 1 == Ranges.size() ? " and " : ", ";
    const SRange& range = Ranges[i];
    // Add drops empty ranges, so the subtraction cannot fall below First.
    text += std::to_string(range.First) + "-" + std::to_string(range.First + range.Length - 1);
  }
  if (named < Ranges.size())
    text += " and " + std::to_string(Ranges.size() - named) + " more ranges";
  return text;
}

}  // namespace ornavel
