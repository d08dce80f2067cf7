// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The walk shared by the chunk- and atom-structured formats (RIFF, IFF, MIDI, RealMedia,
// ISO media): from chunk to chunk by the lengths in their headers, until a name the format does
// not know, a new file's header on a sector boundary, or a bound.

#include <cstdint>
#include <functional>

#include "scan/Scanner.h"
#include "scan/formats/FileWindow.h"

namespace ornavel {

// What the chunk at a walk position is.
struct SChunkStep {
  uint64_t Next = 0;   // where the next chunk starts; 0 or not beyond the position: not a chunk
  bool Counts = true;  // whether it counts as a recognised chunk
};

struct SChunkWalkResult {
  uint64_t End = 0;     // the end of the last chunk passed (or where a new file begins)
  uint32_t Chunks = 0;  // chunks recognised, including those counted before the walk
  bool Gone = false;    // the device vanished: the measurement is off
  // Complete: a name the format does not know (or the last chunk) ended the walk; Cut: a new
  // file or the source's end did; Estimated: the 2 GiB bound or an unreadable stretch did.
  EItemEnd How = EItemEnd::Complete;
};

// What a check of an item's data against the item's own tables found.
struct SDataCheck {
  bool Whole = true;      // every chunk looked at starts as its table says
  uint64_t FirstBad = 0;  // not whole: the offset of the first chunk that does not; 0 = not known

  // As the answer a complete mark waits on: cut at the first bad chunk.
  SItemCheck Answer() const {
    return {Whole ? EItemEnd::Complete : EItemEnd::Cut, Whole ? 0 : FirstBad, nullptr};
  }
};

class CChunkWalk {
 public:
  // Chunks longer than this are passed by sector arithmetic without looking inside.
  static constexpr uint64_t kLargeChunk = 3'145'728;
  // Bytes before a walk position a step may look at (RIFF "BWF " reads the value before it).
  static constexpr uint32_t kLookBehind = 8;

  // Decides the chunk at pos; the bytes [pos - kLookBehind, pos + 512) are loaded in the window.
  using CStep = std::function<SChunkStep(const CFileWindow& window, uint64_t pos)>;
  // The scanner's magic test, given to every sector boundary the walk passes.
  using CMagic = std::function<bool(SectorHead)>;

  CChunkWalk(CFileWindow& window, CStep step, CMagic magic)
      : Window(window), Step(std::move(step)), Magic(std::move(magic)) {}

  // Walks from start, with chunksBefore chunks already recognised (a header counted by the
  // caller), stopping after maxChunks.
  SChunkWalkResult Run(uint64_t start, uint32_t chunksBefore, uint32_t maxChunks = UINT32_MAX);

 private:
  // The first sector boundary in (from, to) that starts a new file, or 0. Unreadable stretches
  // are passed over; gone is set when the device vanished.
  uint64_t NewFileInside(uint64_t from, uint64_t to, bool& gone);

  CFileWindow& Window;
  CStep Step;
  CMagic Magic;
};

}  // namespace ornavel
