#pragma once
// Recover Advanced limited to free space: the sectors a carving scan examines.

#include <cstdint>

#include "app/Recovery.h"
#include "fs/SpaceMap.h"
#include "platform/Dialogs.h"

namespace ornavel {

// With FreeSpaceOnly set, reads the free space of the recovery's opened Source into its Space
// and returns the sectors to scan; says through the prompter which volumes cannot be limited
// (they are carved whole, never less). Null when every sector is to be scanned.
const CSectorExtents* PrepareScanArea(CRecovery& recovery, uint64_t totalSectors,
                                      IPrompter& prompter);

// Reads the free space of the recovery's opened Source into its Space unless it is there
// already, so that found items can say where they lie; false when the source holds no volume.
bool ReadSourceSpace(CRecovery& recovery);

}  // namespace ornavel
