// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecoverySource.h"

#include <unistd.h>

#include "platform/BlockDevice.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// The grant's descriptor for the source of that name, or -1 when it has none for it.
int GrantedDescriptor(const CRecovery& recovery, const std::string& name) {
  if (!recovery.Grant || !recovery.Grant->Covers(name)) return -1;
  return recovery.Grant->Duplicate();
}

int GrantedDescriptor(const CRecovery& recovery) {
  return GrantedDescriptor(recovery, recovery.SourceName);
}

}  // namespace

bool OpenRecoverySource(const CRecovery& recovery, CPhysicalDisk& disk) {
  return OpenRecoverySource(recovery, recovery.SourceName, recovery.SourceKind, disk);
}

bool OpenRecoverySource(const CRecovery& recovery, const std::string& name, ESourceKind kind,
                        CPhysicalDisk& disk) {
  const int granted = GrantedDescriptor(recovery, name);
  if (granted >= 0) return disk.Adopt(granted, name, kind);
  return disk.Open(name, kind);
}

SOpenResult OpenRecoveryVolume(const CRecovery& recovery) {
  return OpenRecoveryVolume(recovery, recovery.Partition);
}

SOpenResult OpenRecoveryVolume(const CRecovery& recovery,
                               const std::optional<SSessionPartition>& partition) {
  const int granted = GrantedDescriptor(recovery);
  if (partition) {
    // A partition of a whole disk: its volume is read within the disk's descriptor.
    const int fd = granted >= 0 ? granted : OpenReadOnly(recovery.SourceName);
    if (fd < 0) return OpenVolumeReader(recovery.SourceName);  // says why it does not open
    SOpenResult result =
        OpenVolumeReader(fd, recovery.SourceName, partition->FirstByte, partition->Bytes);
    close(fd);
    return result;
  }
  if (granted < 0) return OpenVolumeReader(recovery.SourceName);
  SOpenResult result = OpenVolumeReader(granted, recovery.SourceName);
  close(granted);
  return result;
}

bool AccessDenied(const std::string& path) {
  const int fd = OpenReadOnly(path);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return GetLastSystemError() == kErrorAccessDenied;
}

}  // namespace ornavel
