// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recover Advanced limited to free space: the sectors a carving scan examines.

#include <cstdint>
#include <functional>

#include "app/Recovery.h"
#include "fs/SpaceMap.h"
#include "platform/Dialogs.h"

namespace ornavel {

// With FreeSpaceOnly set, reads the free space of the recovery's opened Source into its Space
// and returns the sectors to scan; says through the prompter which volumes cannot be limited
// (they are carved whole, never less). Null when every sector is to be scanned, or when the run
// was stopped through gate while the map was read. progress gets the map's percentage.
const CSectorExtents* PrepareScanArea(CRecovery& recovery, uint64_t totalSectors,
                                      IPrompter& prompter, CRunGate& gate,
                                      const std::function<void(int percent)>& progress);

// Reads the free space of the recovery's opened Source into its Space unless it is there
// already, so that found items can say where they lie; false when the source holds no volume or
// its map was stopped before it was whole.
bool ReadSourceSpace(CRecovery& recovery);

}  // namespace ornavel
