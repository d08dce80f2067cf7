#include "platform/BlockDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/SystemError.h"

namespace ornavel {

int OpenReadOnly(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) SetLastSystemErrorFromErrno();
  return fd;
}

bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* bytesRead) {
  auto* out = static_cast<uint8_t*>(buffer);
  const size_t asked = count;
  while (count > 0) {
    ssize_t n = pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastSystemErrorFromErrno();
      return false;
    }
    if (n == 0) break;  // end of the file
    out += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  if (bytesRead) *bytesRead = asked - count;
  return true;
}

bool IsBlockDevice(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
}

bool BlockDeviceSize(int fd, uint64_t& bytes) {
  if (!IsBlockDevice(fd)) return false;
  if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) return true;
  SetLastSystemErrorFromErrno();
  return false;
}

bool LogicalSectorSize(int fd, uint32_t& bytes) {
  int size = 0;
  if (!IsBlockDevice(fd) || ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0) return false;
  bytes = static_cast<uint32_t>(size);
  return true;
}

uint32_t BlockDeviceKind(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  std::string sysfs = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                      std::to_string(minor(st.st_rdev)) + "/partition";
  std::error_code ec;
  return std::filesystem::exists(sysfs, ec) ? 2 : 1;
}

bool RegularFileSize(int fd, uint64_t& bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    SetLastSystemErrorFromErrno();
    return false;
  }
  bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace ornavel
