// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/SavedFiles.h"

#include <algorithm>

namespace ornavel {

std::vector<SByteRun> FileRuns(uint64_t fileSize, const CByteRanges& unread,
                               const uint64_t* sourceFirst) {
  std::vector<SByteRun> runs;
  auto add = [&](uint64_t from, uint64_t to, bool zeros) {
    if (from >= to) return;
    SByteRun run{from, to - from, 0, false, zeros};
    if (sourceFirst && !zeros) {
      run.SourceOffset = *sourceFirst + from;
      run.HasSource = true;
    }
    runs.push_back(run);
  };
  uint64_t at = 0;
  for (const CByteRanges::SRange& range : unread.List()) {
    const uint64_t first = std::min(range.First, fileSize);
    const uint64_t end = std::min(range.First + range.Length, fileSize);
    add(at, first, false);
    add(first, end, true);
    at = std::max(at, end);
  }
  add(at, fileSize, false);
  return runs;
}

std::string CSha256::HexDigest() {
  uint8_t digest[SHA256_DIGEST_SIZE];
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
