#include "storage/StorageMedia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/BlockDevice.h"
#include "platform/SystemError.h"

namespace ornavel {

ESourceKind SourceKindOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? ESourceKind::Device
                                                             : ESourceKind::ImageFile;
}

bool CStorageMedia::ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector,
                                size_t* bytesRead) const {
  if (Handle < 0) {
    SetLastSystemError(kErrorDeviceGone);
    return false;
  }
  return ReadAt(Handle, buffer, byteCount, sector * BytesPerSector, bytesRead);
}

bool CStorageMedia::ProbeSectorSize() {
  uint32_t size = 0;
  if (LogicalSectorSize(Handle, size)) {
    BytesPerSector = size;
    return true;
  }
  // A raw device refuses reads that are not a multiple of its sector size; files take any.
  for (uint32_t n = 512; n <= 66048; n += 512) {
    std::vector<uint8_t> probe(n);
    if (pread(Handle, probe.data(), n, 0) >= 0) {
      BytesPerSector = n;
      return true;
    }
  }
  SetLastSystemErrorFromErrno();
  return false;
}

bool CStorageMedia::GetDeviceSize(uint64_t& bytes) const {
  if (DeviceType != 1 && DeviceType != 2) return false;
  return BlockDeviceSize(Handle, bytes);
}

bool CStorageMedia::GetImageFileSize(uint64_t& bytes) const {
  return Handle >= 0 && RegularFileSize(Handle, bytes);
}

bool CStorageMedia::Close() {
  if (Handle < 0) return false;
  bool closed = close(Handle) == 0;
  Handle = -1;
  return closed;
}

bool CPhysicalDisk::Open(const std::string& name, ESourceKind kind) {
  Name = name;
  if (name.empty()) return false;
  int fd = OpenReadOnly(name);
  if (fd < 0) return false;
  Handle = fd;
  if (kind == ESourceKind::Device) DeviceType = BlockDeviceKind(fd);
  if (!ProbeSectorSize()) {
    Close();
    return false;
  }
  uint64_t size = 0;
  bool sized = kind == ESourceKind::Device ? GetDeviceSize(size) : GetImageFileSize(size);
  TotalSectors = sized ? size / BytesPerSector : 0;
  FirstSector = 0;
  return true;
}

}  // namespace ornavel
