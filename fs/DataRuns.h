// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NTFS mapping pairs: where the clusters of a non-resident attribute lie.

#include <cstdint>
#include <span>
#include <vector>

namespace ornavel {

struct SRun {
  uint32_t Length = 0;  // clusters
  uint64_t Start = 0;   // first cluster; 0 for a sparse run
  bool IsSparse() const { return Start == 0; }
};

using CRunList = std::vector<SRun>;

// Appends the runs of the mapping-pairs array at offset in buffer. Decoding ends at a header byte
// 0, at a length or offset field wider than 4 bytes, at a field whose bytes are all 0xFF, and at
// the end of the buffer. Returns the number of runs appended.
size_t DecodeRuns(std::span<const uint8_t> buffer, uint32_t offset, CRunList& list);

// Why runs are refused: the first refused run's index and what was wrong with it.
struct SRefusedRuns {
  size_t Count = 0;
  size_t First = 0;
  bool LeavesVolume = false;  // else it overlaps a run before it
};

// Turns into holes the runs that reach past a volume of the given clusters or share a cluster with
// a run before them, so that no cluster is read twice through one list nor any past the volume.
SRefusedRuns RefuseUnsoundRuns(CRunList& list, uint64_t clusters);

}  // namespace ornavel
