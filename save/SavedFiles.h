// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a save records of each file it wrote, for a report of the run: the name inside the output,
// the found item's size and place on the source, which of its bytes are zeros, and the hash of
// the bytes as they were written.

#include <nettle/sha2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/ByteRanges.h"

namespace ornavel {

// A stretch of the file's bytes: at SourceOffset on the source (when HasSource), or zeros because
// the source could not give them (Unread).
struct SByteRun {
  uint64_t FileOffset = 0;
  uint64_t Length = 0;
  uint64_t SourceOffset = 0;
  bool HasSource = false;
  bool Unread = false;
};

struct SSavedFile {
  std::string Name;       // below the output folder, or the entry's name inside the archive
  uint64_t ItemSize = 0;  // the found item's size
  uint64_t FileSize = 0;  // the bytes the file holds (fewer when the source was lost mid-copy)
  bool Whole = true;      // every byte of the item is in the file as the source holds it
  // The file's bytes in order, from its first to its last; their source offsets where the save
  // knows them (carved items), otherwise only which stretches are zeros.
  std::vector<SByteRun> Runs;
  std::string Sha256;  // lower-case hex of the file's bytes
};

// The runs of a file of fileSize bytes whose bytes at unread are zeros: when sourceFirst is
// given, the rest lies contiguously on the source from it.
std::vector<SByteRun> FileRuns(uint64_t fileSize, const CByteRanges& unread,
                               const uint64_t* sourceFirst);

// SHA-256 over bytes given in order, as they are written.
class CSha256 {
 public:
  CSha256() { Reset(); }
  void Reset() { sha256_init(&Context); }
  void Update(const uint8_t* bytes, size_t length) { sha256_update(&Context, length, bytes); }
  // The digest in lower-case hex; starts over afterwards.
  std::string HexDigest();

 private:
  sha256_ctx Context;
};

}  // namespace ornavel
