// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clusters a search for a cut item's rest walks, in source bytes: where their boundaries lie
// and which of them other items hold.

#include <cstdint>

#include "scan/Scanner.h"
#include "storage/StorageMedia.h"

namespace ornavel {

class CSearchClusters {
 public:
  CSearchClusters(const CStorageMedia& source, const SContinuationSearch& search);

  // Whether another item holds a sector of the cluster at the source's byte; freeFrom: where that
  // item's sectors end.
  bool TakenAt(uint64_t byte, uint64_t& freeFrom) const;
  // The first cluster boundary at or after the source's byte.
  uint64_t Up(uint64_t byte) const;
  // The cluster after the items that begin right at the source's byte end, no further than
  // mostGap, where a file written into the gap lets this one go on; end when none begins there.
  uint64_t AfterItems(uint64_t end, uint64_t mostGap) const;

 private:
  const SContinuationSearch& Search;
  const uint64_t SectorSize;
  const uint64_t Cluster;
};

}  // namespace ornavel
