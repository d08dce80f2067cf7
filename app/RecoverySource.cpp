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

std::string RecoveryVolumeFileSystem(const CRecovery& recovery) {
  const int granted = GrantedDescriptor(recovery);
  if (!recovery.Partition) {
    if (granted < 0) return VolumeFileSystemName(recovery.SourceName);
    std::string name = VolumeFileSystemName(granted, recovery.SourceName);
    close(granted);
    return name;
  }
  const int fd = granted >= 0 ? granted : OpenReadOnly(recovery.SourceName);
  if (fd < 0) return {};
  std::string name = VolumeFileSystemName(fd, recovery.SourceName, recovery.Partition->FirstByte,
                                          recovery.Partition->Bytes);
  close(fd);
  return name;
}

int OpenRecoveryVolume(const CRecovery& recovery, CLogicalDisk& reader) {
  const int granted = GrantedDescriptor(recovery);
  if (recovery.Partition) {
    const int fd = granted >= 0 ? granted : OpenReadOnly(recovery.SourceName);
    if (fd < 0) return 0;
    return reader.AdoptVolume(fd, recovery.SourceName, recovery.Partition->FirstByte,
                              recovery.Partition->Bytes);
  }
  if (granted >= 0) return reader.AdoptVolume(granted, recovery.SourceName);
  return reader.OpenVolume(recovery.SourceName);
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
