// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a recovery's source: by its name, or through the descriptor the privileged helper
// handed over for it (CRecovery::Grant), so that a device the user may not open serves the scan,
// the save, the preview and the disk image alike once the user has allowed it.

#include <memory>
#include <string>

#include "app/Recovery.h"
#include "fs/FileSystemTable.h"

namespace ornavel {

// Opens the recovery's source (SourceName, SourceKind) into disk; false with the last error set.
bool OpenRecoverySource(const CRecovery& recovery, CPhysicalDisk& disk);
// The same for a source of another name or kind (the one a session names).
bool OpenRecoverySource(const CRecovery& recovery, const std::string& name, ESourceKind kind,
                        CPhysicalDisk& disk);

// Opens the recovery's source volume with the reader of its file system (as OpenVolumeReader).
SOpenResult OpenRecoveryVolume(const CRecovery& recovery);
// The same for a partition of the source (none: the source is the volume).
SOpenResult OpenRecoveryVolume(const CRecovery& recovery,
                               const std::optional<SSessionPartition>& partition);

// Whether opening path failed for want of rights: the case the helper is for.
bool AccessDenied(const std::string& path);

}  // namespace ornavel
