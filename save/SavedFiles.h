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
  // The file's bytes in order, from its first to its last, with their source offsets where they
  // were copied from one place (not resident or decompressed data), and the stretches of zeros.
  std::vector<SByteRun> Runs;
  std::string Sha256;  // lower-case hex of the file's bytes
};

// Adds length bytes written at the file's end, from sourceByte on the source when it is known;
// joined to the last run when they follow it there.
void AddWritten(std::vector<SByteRun>& runs, uint64_t length, const uint64_t* sourceByte);

// The runs of the file written as written (AddWritten), its bytes at unread (zeros) split off as
// runs of their own without a place on the source.
std::vector<SByteRun> FileRuns(const std::vector<SByteRun>& written, const CByteRanges& unread);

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
