// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rest of a JPEG whose baseline scan data breaks: a stored file ends its piece at a cluster
// boundary and goes on at another cluster's start, so from each boundary shortly before the break
// the clusters after it that no other item holds are tried in turn, first those right after the
// items that fill a gap, and the first whose bytes carry the code walk on without a fault to the
// next cluster's end is taken; the walk goes on from there to the next break, or to the end
// marker after the frame's every MCU, which alone makes the pieces an item. Bounded in
// candidates and bytes per break, not in time, so the same source gives the same answer.

#include <optional>

#include "scan/Scanner.h"
#include "storage/StorageMedia.h"

namespace ornavel {

std::optional<SReassembled> SearchJpegContinuation(const CStorageMedia& source,
                                                   const SContinuationSearch& search);

}  // namespace ornavel
