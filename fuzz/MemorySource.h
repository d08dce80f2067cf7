// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fuzz input served as a sector source, the way a scanner reads a drive.

#include <cstddef>
#include <cstdint>

#include "storage/StorageMedia.h"

namespace ornavel::fuzz {

// An anonymous memory file holding the bytes, fileBytes long when that is more: the rest is a hole
// that reads as zeros and takes no memory (a large card). -1 when none can be made.
int MemoryFile(const uint8_t* data, size_t size, uint64_t fileBytes = 0);

// A 512-byte-sector source over the bytes, kept in an anonymous memory file it closes; sourceBytes
// long when that is more, reading zeros after the bytes.
class CMemorySource {
 public:
  CMemorySource(const uint8_t* data, size_t size, uint64_t sourceBytes = 0);
  ~CMemorySource() { Disk.Close(); }
  const CStorageMedia& Source() const { return Disk; }

 private:
  CPhysicalDisk Disk;
};

}  // namespace ornavel::fuzz
