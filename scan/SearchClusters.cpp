// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/SearchClusters.h"

#include <algorithm>
#include <iterator>

namespace ornavel {

// Search is held by reference, so the caller's search must outlive this object. A layout with zero
// ClusterSectors counts as one sector, which keeps Up from dividing by zero.
CSearchClusters::CSearchClusters(const CStorageMedia& source, const SContinuationSearch& search)
    : Search(search),
      SectorSize(source.BytesPerSector),
      Cluster(std::max<uint64_t>(1, search.Layout.ClusterSectors) * source.BytesPerSector) {}

bool CSearchClusters::TakenAt(uint64_t byte, uint64_t& freeFrom) const {
  if (!Search.Taken) return false;
  const uint64_t first = byte / SectorSize;
  // Exclusive and rounded up, so a sector the cluster only partly covers still counts.
  const uint64_t end = (byte + Cluster + SectorSize - 1) / SectorSize;
  const auto& taken = *Search.Taken;
  // Finds the first range starting after sector first; the range before it is the one used if it
  // reaches past first. Ranges must be sorted and disjoint, with exclusive ends.
  auto it = std::upper_bound(taken.begin(), taken.end(), std::pair{first, UINT64_MAX});
  if (it != taken.begin() && std::prev(it)->second > first) --it;
  if (it == taken.end() || it->first >= end) return false;
  freeFrom = it->second * SectorSize;
  return true;
}

uint64_t CSearchClusters::Up(uint64_t byte) const {
  const uint64_t layoutStart = Search.Layout.FirstSector * SectorSize;
  if (byte <= layoutStart) return layoutStart;
  // With layoutStart 512 and Cluster 4096, byte 5000 gives (4488 + 4095) / 4096 = 2 clusters, so
  // 8704.
  return layoutStart + (byte - layoutStart + Cluster - 1) / Cluster * Cluster;
}

uint64_t CSearchClusters::AfterItems(uint64_t end, uint64_t mostGap) const {
  uint64_t next = end;
  // Each landing is tested again, so items lying back to back are passed one after another.
  for (uint64_t freeFrom; next < end + mostGap && TakenAt(next, freeFrom);)
    next = Up(std::max(freeFrom, next + 1));
  return next;
}

}  // namespace ornavel
