#pragma once
// Fuzz input served as a sector source, the way a scanner reads a drive.

#include <cstddef>
#include <cstdint>

#include "storage/StorageMedia.h"

namespace ornavel::fuzz {

// An anonymous memory file holding the bytes; -1 when none can be made.
int MemoryFile(const uint8_t* data, size_t size);

// A 512-byte-sector source over the bytes, kept in an anonymous memory file it closes.
class CMemorySource {
 public:
  CMemorySource(const uint8_t* data, size_t size);
  ~CMemorySource() { Disk.Close(); }
  const CStorageMedia& Source() const { return Disk; }

 private:
  CPhysicalDisk Disk;
};

}  // namespace ornavel::fuzz
