// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/ChunkWalk.h"

#include <algorithm>

namespace ornavel {

SChunkWalkResult CChunkWalk::Run(uint64_t start, uint32_t chunksBefore, uint32_t maxChunks) {
  SChunkWalkResult result{start, chunksBefore, false};
  if (!Window.Usable()) {
    result.Gone = true;
    return result;
  }
  if (start > Window.Limit()) return {};  // the header claims more than the source holds
  uint64_t pos = start;
  // Every step moves forward and stays under the 2 GiB bound, so the walk ends.
  while (result.Chunks < maxChunks && pos < Window.Limit()) {
    const EWindowRead read = Window.Bytes(pos, CFileWindow::kLookAhead, kLookBehind).Read;
    if (read == EWindowRead::Gone) {
      result.Gone = true;
      return result;
    }
    if (read == EWindowRead::Unreadable) {  // the chunk's name cannot be known
      result.How = EItemEnd::Estimated;
      break;
    }
    const SChunkStep step = Step(Window, pos);
    if (step.Next <= pos) break;
    if (step.Next > Window.Limit()) {
      // A known chunk beyond what may be read: one ending inside the source past the 2 GiB bound
      // is taken by its length (what follows it cannot be seen); one running past the source's
      // end was cut there.
      const uint64_t sourceEnd = Window.SourceEnd();
      result.End = std::min(step.Next, sourceEnd);
      result.How = step.Next <= sourceEnd ? EItemEnd::Estimated : EItemEnd::Cut;
      result.Chunks += step.Counts;
      return result;
    }
    if (step.Next - pos <= kLargeChunk) {
      bool gone = false;
      const uint64_t newFile = NewFileInside(pos, step.Next, gone);
      if (gone) {
        result.Gone = true;
        return result;
      }
      if (newFile != 0) {
        result.End = newFile;
        result.How = EItemEnd::Cut;
        result.Chunks += step.Counts;
        return result;
      }
    }
    pos = step.Next;
    result.End = pos;
    result.Chunks += step.Counts;
  }
  if (pos >= Window.Limit() && Window.Limit() < Window.SourceEnd())
    result.How = EItemEnd::Estimated;  // stopped by the 2 GiB bound
  return result;
}

uint64_t CChunkWalk::NewFileInside(uint64_t from, uint64_t to, bool& gone) {
  const uint32_t ss = Window.SectorSize();
  for (uint64_t b = (from / ss + 1) * ss; b < to; b += ss) {
    const SWindowBytes sector = Window.Bytes(b, CFileWindow::kLookAhead);
    const EWindowRead read = sector.Read;
    if (read == EWindowRead::Gone) {
      gone = true;
      return 0;
    }
    if (read == EWindowRead::Unreadable) {
      b = Window.WindowEnd() - ss;  // nothing to see in this stretch
      continue;
    }
    if (Magic(SectorHead(sector.Data(), 512))) return b;
  }
  return 0;
}

}  // namespace ornavel
