// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/DataRuns.h"

#include <iterator>
#include <map>

#include "platform/ByteReader.h"

namespace ornavel {
namespace {

// A field of 1 to 4 bytes whose bytes are all 0xFF marks garbage, not a run.
bool AllOnes(std::span<const uint8_t> field) {
  for (uint8_t byte : field)
    if (byte != 0xFF) return false;
  // An empty field also gives true, so DecodeRuns tests an offset field only when it has bytes.
  return true;
}

// The sign comes from the top bit of the field's last byte.
int64_t Signed(uint64_t value, size_t size) {
  // One byte 0xF6 has its top bit set and is filled up with ones to -10; 0x64 stays 100.
  if (size > 0 && (value >> (8 * size - 1)) & 1) value |= ~0ull << (8 * size);
  return static_cast<int64_t>(value);
}

}  // namespace

size_t DecodeRuns(std::span<const uint8_t> buffer, uint32_t offset, CRunList& list) {
  size_t added = 0;
  // Offsets are relative to the last run that had one: 11 08 64 11 04 F6 gives 8 clusters at 100,
  // then 4 at 90. Sparse runs leave this base alone.
  uint64_t previousStart = 0;
  const CByteReader pairs(buffer);
  while (offset < buffer.size()) {
    const uint8_t header = pairs.U8(offset);
    const uint32_t lengthBytes = header & 0x0F;
    const uint32_t offsetBytes = header >> 4;
    if (header == 0 || lengthBytes == 0 || lengthBytes > 4 || offsetBytes > 4) break;
    // The loop condition keeps offset below the size, so the subtraction cannot wrap.
    if (buffer.size() - offset - 1 < lengthBytes + offsetBytes) break;
    const size_t lengthAt = offset + 1;
    const size_t offsetAt = lengthAt + lengthBytes;
    if (AllOnes(pairs.Bytes(lengthAt, lengthBytes)) ||
        (offsetBytes > 0 && AllOnes(pairs.Bytes(offsetAt, offsetBytes))))
      break;
    SRun run;
    run.Length = static_cast<uint32_t>(pairs.Number(lengthAt, lengthBytes, EByteOrder::Little));
    // Without an offset field Start stays 0, which marks the run sparse.
    if (offsetBytes > 0) {
      const uint64_t delta = pairs.Number(offsetAt, offsetBytes, EByteOrder::Little);
      run.Start = previousStart + static_cast<uint64_t>(Signed(delta, offsetBytes));
      previousStart = run.Start;
    }
    list.push_back(run);
    ++added;
    offset += 1 + lengthBytes + offsetBytes;
  }
  return added;
}

SRefusedRuns RefuseUnsoundRuns(CRunList& list, uint64_t clusters) {
  SRefusedRuns refused;
  std::map<uint64_t, uint64_t> taken;  // first cluster to end of each run kept
  for (size_t i = 0; i < list.size(); ++i) {
    SRun& run = list[i];
    if (run.IsSparse() || run.Length == 0) continue;
    // Comparing with the room left avoids the overflow that Start + Length could cause.
    const bool leaves = run.Start >= clusters || run.Length > clusters - run.Start;
    bool overlaps = false;
    if (!leaves) {
      const uint64_t end = run.Start + run.Length;
      // Kept runs never overlap each other, so only the neighbours on either side need a look.
      // With 100 to 108 kept, a run at 104 fails on the one before it.
      const auto after = taken.lower_bound(run.Start);
      overlaps = (after != taken.end() && after->first < end) ||
                 (after != taken.begin() && std::prev(after)->second > run.Start);
      if (!overlaps) taken.emplace(run.Start, end);
    }
    if (!leaves && !overlaps) continue;
    if (refused.Count++ == 0) {
      refused.First = i;
      refused.LeavesVolume = leaves;
    }
    // Length stays, so the runs after this one keep their place in the attribute.
    run.Start = 0;
  }
  return refused;
}

}  // namespace ornavel
