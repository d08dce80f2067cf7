#include "fuzz/MemorySource.h"

#include <sys/mman.h>
#include <unistd.h>

namespace ornavel::fuzz {

int MemoryFile(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-source", MFD_CLOEXEC);
  size_t written = 0;
  while (fd >= 0 && written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return fd;
}

CMemorySource::CMemorySource(const uint8_t* data, size_t size)
    : Disk(MemoryFile(data, size), 0, size / 512, 512) {}

}  // namespace ornavel::fuzz
