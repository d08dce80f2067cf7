#pragma once
// Fuzz input served as a volume image to a FAT reader.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/FatVolume.h"

namespace ornavel::fuzz {

class CNullSink : public IMessageSink {
 public:
  void Send(uint32_t, uint64_t, uint64_t) override {}
};

// Opens the reader on the bytes, kept in an anonymous memory file; false when it cannot.
inline bool OpenOnBytes(CFatVolume& reader, const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-volume", MFD_CLOEXEC);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool opened = reader.OpenVolume("/proc/self/fd/" + std::to_string(fd), 0) == 1;
  close(fd);
  return opened;
}

}  // namespace ornavel::fuzz
