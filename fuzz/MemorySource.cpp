#include "fuzz/MemorySource.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "storage/StorageMedia.h"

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

void UseAsCurrentSource(const uint8_t* data, size_t size) {
  const int fd = MemoryFile(data, size);
  ReplaceCurrentSource(std::make_unique<CPhysicalDisk>(fd, 0, size / 512, 512));
}

void ReleaseCurrentSource() {
  ReplaceCurrentSource();
}

}  // namespace ornavel::fuzz
