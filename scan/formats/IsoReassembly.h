// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rest of an ISO base-media file (MOV, MP4, M4A, 3GP...) stored in two pieces: the first ends
// at a cluster boundary shortly before the first sample that does not check, the second begins
// at another cluster's start after it. With moov before mdat the clusters no other item holds are
// tried in turn, first the one right after the items that fill the gap; with moov after mdat (so
// displaced by the gap) the clusters after the break are searched for moov at the place its offset
// in the file gives it in its cluster, which fixes the gap. A candidate is taken when, read across
// the two pieces, the top-level boxes reach moov and every sample checks. Samples with nothing to
// check (PCM, AAC) may lie across the break, so a piece never ends in another item's cluster and
// neither ends nor begins in filler (zeros, text). Bounded in candidates and bytes, so the same
// source gives the same answer.

#include <optional>

#include "scan/Scanner.h"
#include "storage/StorageMedia.h"

namespace ornavel {

std::optional<SReassembled> SearchIsoContinuation(const CStorageMedia& source,
                                                  const SContinuationSearch& search);

}  // namespace ornavel
