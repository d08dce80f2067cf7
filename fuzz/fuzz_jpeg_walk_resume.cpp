// SPDX-License-Identifier: GPL-3.0-or-later
// A walk through a baseline scan's data that stops between two MCUs and goes on from there, the
// way the continuation search tries each candidate, ends exactly where the straight walk does:
// at every boundary it kept, and when the bytes come in chunks.

#include <cstdint>
#include <span>

#include "scan/formats/JpegDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<SBaselineScan> shape = ReadBaselineScan(bytes);
  CScanWalker walker;
  if (!shape || !walker.Prepare(shape->Scan) || shape->DataStart > size) return 0;
  SWalkMarks marks;
  marks.Stride = 61;
  const SWalkState begin = walker.Begin(shape->DataStart);
  const SWalkResult straight = walker.Walk(bytes.subspan(begin.Byte), begin, false, &marks);
  // Every boundary's state is kept; a few dozen of them are walked on from.
  const size_t step = marks.At.size() / 32 + 1;
  for (size_t i = 0; i < marks.At.size(); i += step) {
    const auto& [boundary, state] = marks.At[i];
    if (state.Byte > boundary) __builtin_trap();
    const SWalkResult resumed = walker.Walk(bytes.subspan(state.Byte), state, false);
    if (resumed.End != straight.End || resumed.At != straight.At) __builtin_trap();
  }
  // In chunks of 97 bytes, each walk going on from the last one's state.
  SWalkState from = begin;
  for (;;) {
    const size_t end = std::min<size_t>(size, from.Byte + 97);
    const bool more = end < size;
    const SWalkResult part = walker.Walk(bytes.subspan(from.Byte, end - from.Byte), from, more);
    if (part.End != EWalkEnd::RanOut) {
      if (part.End != straight.End || part.At != straight.At) __builtin_trap();
      break;
    }
    if (part.Last.Byte < from.Byte ||
        (part.Last.Byte == from.Byte && part.Last.Mcu == from.Mcu && part.Last.Bit == from.Bit))
      break;  // an MCU longer than a chunk: no state to go on from
    from = part.Last;
  }
  return 0;
}
