// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/MemorySource.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace ornavel::fuzz {

// Copies the input into a memfd, which may take several writes, and wraps the descriptor as a disk
// of 512-byte sectors.
int MemoryFile(const uint8_t* data, size_t size, uint64_t fileBytes) {
  int fd = memfd_create("fuzz-source", MFD_CLOEXEC);
  size_t written = 0;
  while (fd >= 0 && written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Only lengthens: truncating to the default 0 would empty the file.
  if (fd >= 0 && fileBytes > size && ftruncate(fd, static_cast<off_t>(fileBytes)) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The sector count rounds down: 1,000 bytes make one sector, leaving 488 outside it.
CMemorySource::CMemorySource(const uint8_t* data, size_t size, uint64_t sourceBytes)
    : Disk(MemoryFile(data, size, sourceBytes), 0, std::max<uint64_t>(size, sourceBytes) / 512,
           512) {}

}  // namespace ornavel::fuzz
