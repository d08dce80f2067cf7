// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A deleted photo on a FAT or exFAT volume is read over the clusters the file system marks free
// from its first on, which is its data only while nothing else was written between its pieces.
// One whose bytes so read do not decode to their end is put together from the free clusters by
// the same search that reassembles carved JPEGs: the volume's own clusters, those of live files
// and of the other files found passed over.

#include "app/Recovery.h"
#include "platform/RunGate.h"

namespace ornavel {

// Gives each deleted JPEG of the recovery's FAT12/16/32 and exFAT volumes that its reader's copy
// does not show whole, and whose rest the search finds, its pieces on the volume and the
// Reassembled mark; the rest of the tree is left as it is. The gate is checked between files.
void ReassembleDeletedJpegs(CRecovery& recovery, CRunGate& gate);

}  // namespace ornavel
