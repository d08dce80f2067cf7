#include "scan/formats/ChunkWalk.h"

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
    if (read == EWindowRead::Unreadable) break;  // the chunk's name cannot be known
    const SChunkStep step = Step(Window, pos);
    // A chunk that reaches past the source's end or the bound is not part of what can be had.
    if (step.Next <= pos || step.Next > Window.Limit()) break;
    if (step.Next - pos <= kLargeChunk) {
      bool gone = false;
      const uint64_t newFile = NewFileInside(pos, step.Next, gone);
      if (gone) {
        result.Gone = true;
        return result;
      }
      if (newFile != 0) {
        result.End = newFile;
        result.Chunks += step.Counts;
        return result;
      }
    }
    pos = step.Next;
    result.End = pos;
    result.Chunks += step.Counts;
  }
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
