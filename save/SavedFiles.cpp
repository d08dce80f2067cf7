// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/SavedFiles.h"

#include <algorithm>

namespace ornavel {

// Runs stay gapless from offset 0, each starting where the last ends. 100 bytes from source 5000,
// then 50 from 5100, make one run of 150; 50 more from 9000 start a new run at file offset 150.
void AddWritten(std::vector<SByteRun>& runs, uint64_t length, const uint64_t* sourceByte) {
  if (length == 0) return;
  const uint64_t at = runs.empty() ? 0 : runs.back().FileOffset + runs.back().Length;
  if (!runs.empty()) {
    SByteRun& last = runs.back();
    const bool follows = sourceByte
                             ? last.HasSource && last.SourceOffset + last.Length == *sourceByte
                             : !last.HasSource;
    if (follows) {
      last.Length += length;
      return;
    }
  }
  runs.push_back({at, length, sourceByte ? *sourceByte : 0, sourceByte != nullptr, false});
}

// Both lists must ascend. One run of 1,000 bytes from source 5000 with zeros at 200 to 300 becomes
// 200 bytes from 5000, 100 unread and 700 from 5300.
std::vector<SByteRun> FileRuns(const std::vector<SByteRun>& written, const CByteRanges& unread) {
  std::vector<SByteRun> runs;
  const std::vector<CByteRanges::SRange>& zeros = unread.List();
  size_t next = 0;  // the first range of zeros that does not end before the run
  for (const SByteRun& run : written) {
    const uint64_t end = run.FileOffset + run.Length;
    uint64_t at = run.FileOffset;
    // Emits the bytes from at up to the given end and moves at there; an empty stretch adds no
    // run.
    auto keep = [&](uint64_t to, bool zero) {
      if (to <= at) return;
      SByteRun piece{at, to - at, 0, false, zero};
      if (!zero && run.HasSource) {
        piece.SourceOffset = run.SourceOffset + (at - run.FileOffset);
        piece.HasSource = true;
      }
      runs.push_back(piece);
      at = to;
    };
    while (next < zeros.size() && zeros[next].First + zeros[next].Length <= at)
      ++next;
    // A separate index, since a range reaching past this run also covers the start of the
    // following one and must be met again.
    for (size_t i = next; i < zeros.size() && zeros[i].First < end; ++i) {
      keep(std::max(at, zeros[i].First), false);
      keep(std::min(end, zeros[i].First + zeros[i].Length), true);
    }
    keep(end, false);
  }
  return runs;
}

std::string CSha256::HexDigest() {
  uint8_t digest[SHA256_DIGEST_SIZE];
  // nettle's sha256_digest also reinitialises the context, so no Reset is needed.
  sha256_digest(&Context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace ornavel
