#include "app/RecoverySource.h"

#include <unistd.h>

#include "platform/BlockDevice.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// The grant's descriptor for the recovery's source, or -1 when it has none for it.
int GrantedDescriptor(const CRecovery& recovery) {
  if (!recovery.Grant || !recovery.Grant->Covers(recovery.SourceName)) return -1;
  return recovery.Grant->Duplicate();
}

}  // namespace

bool OpenRecoverySource(const CRecovery& recovery, CPhysicalDisk& disk) {
  const int granted = GrantedDescriptor(recovery);
  if (granted >= 0) return disk.Adopt(granted, recovery.SourceName, recovery.SourceKind);
  return disk.Open(recovery.SourceName, recovery.SourceKind);
}

SOpenResult OpenRecoveryVolume(const CRecovery& recovery) {
  const int granted = GrantedDescriptor(recovery);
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
