// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BlockDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/SystemError.h"

namespace ornavel {

// Opens block devices and image files for reading, reads them by position and answers questions
// about their size, sector size and kind through the open descriptor. Reads use pread, so the
// descriptor's file position does not move and each call names its own offset. ReadAt is built on
// ReadFully and turns the errno it returns into the thread's last error, whereas ReadFully and
// ReadAtUncached hand the errno straight to the caller.
int OpenReadOnly(const std::string& path) {
  // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetLastSystemErrorFromErrno();
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    close(fd);
    SetLastSystemError(kErrorNotASource);
    return -1;
  }
  // Only the non-blocking flag is cleared, the others are kept: it was needed just for the open,
  // and later reads should wait for data as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool IsSourcePath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

int OpenUncached(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Opening the /proc link makes a separate open file description, so O_DIRECT applies to the new
  // handle alone and fd goes on reading through the page cache.
  return open(self.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
}

int ReadAtUncached(int directFd, void* buffer, size_t count, uint64_t offset, size_t& bytesRead) {
  bytesRead = 0;
  // O_DIRECT wants the buffer, the offset and the length aligned; a page covers every device.
  constexpr size_t kAlign = 4096;
  if (reinterpret_cast<uintptr_t>(buffer) % kAlign == 0 && count % kAlign == 0) {
    // Already aligned (a scan's read-ahead buffers): no bounce buffer and no copy.
    for (;;) {
      const ssize_t n = pread(directFd, buffer, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      bytesRead = static_cast<size_t>(n);
      return 0;
    }
  }
  // aligned_alloc is given a multiple of the alignment: 512 becomes 4607 / 4096 * 4096 = 4096, and
  // 5000 becomes 8192.
  const size_t padded = (count + kAlign - 1) / kAlign * kAlign;
  void* bounce = std::aligned_alloc(kAlign, padded);
  if (!bounce) return ENOMEM;
  int err = 0;
  for (;;) {
    // Asks for count, not padded, so the copy below cannot write past the caller's buffer.
    const ssize_t n = pread(directFd, bounce, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
    } else {
      bytesRead = static_cast<size_t>(n);
      std::memcpy(buffer, bounce, bytesRead);
    }
    break;
  }
  std::free(bounce);
  return err;
}

int ReadFully(int fd, void* buffer, size_t count, uint64_t offset, size_t& bytesRead) {
  auto* out = static_cast<uint8_t*>(buffer);
  bytesRead = 0;
  while (bytesRead < count) {
    // pread may return less than asked: if 600 of 1000 bytes come, the next turn asks for 400 at
    // offset + 600.
    const ssize_t n =
        pread(fd, out + bytesRead, count - bytesRead, static_cast<off_t>(offset + bytesRead));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the end of the file or device
    bytesRead += static_cast<size_t>(n);
  }
  return 0;
}

bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* bytesRead) {
  size_t got = 0;
  if (const int err = ReadFully(fd, buffer, count, offset, got)) {
    // The error came back as a value, and the next call takes it from errno.
    errno = err;
    SetLastSystemErrorFromErrno();
    return false;
  }
  if (bytesRead) *bytesRead = got;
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
  // The ioctl fills an int, so it goes into a signed local first; bytes stays untouched on
  // failure.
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
  // The kernel gives only partitions this sysfs attribute; a failed lookup lands in ec and counts
  // as a whole disk.
  return std::filesystem::exists(sysfs, ec) ? 2 : 1;
}

bool RegularFileSize(int fd, uint64_t& bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    SetLastSystemErrorFromErrno();
    return false;
  }
  // The file type is not checked, and Linux gives st_size 0 for a block device.
  bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace ornavel
