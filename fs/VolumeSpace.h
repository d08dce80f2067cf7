#pragma once
// What the free-space map learns from one volume: where its clusters lie, which of them the file
// system marks in use, and which live file holds which of them. One reader per file system fills
// it (FatSpace.cpp, NtfsSpace.cpp, ExfatSpace.cpp), each through its layout header.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/StorageMedia.h"

namespace ornavel {

struct SVolumeSpace {
  std::string FileSystem;     // "FAT16", "FAT32", "NTFS", "exFAT"
  uint64_t FirstByte = 0;     // the volume's place in the source
  uint64_t Bytes = 0;         // its length
  uint64_t ClusterArea = 0;   // the source byte where cluster FirstCluster begins
  uint64_t ClusterBytes = 0;  // 0 when the boot sector could not be used
  uint32_t FirstCluster = 0;  // 2 on FAT and exFAT, 0 on NTFS
  std::vector<bool> InUse;    // from FirstCluster on; empty when the allocation was not read
  // Why the allocation could not be read; the volume is then carved whole.
  std::string Problem;

  // The clusters of live files, sorted by first cluster once the reader is done.
  struct SFileExtent {
    uint64_t FirstCluster = 0;
    uint64_t Count = 0;
    uint32_t File = 0;  // index into FilePaths
  };
  std::vector<SFileExtent> FileExtents;
  std::vector<std::string> FilePaths;  // relative to the volume's root, "/" between folders

  bool AllocationRead() const { return Problem.empty() && !InUse.empty(); }
  // Adds a live file's clusters, one extent per contiguous stretch.
  void AddFileClusters(uint32_t file, uint64_t first, uint64_t count);
};

// Reads length bytes at a byte offset of the source (whole sectors around them); false when a
// read failed or the bytes lie past the source's end.
bool ReadSourceBytes(const CStorageMedia& source, uint64_t offset, size_t length,
                     std::vector<uint8_t>& out);

// Each reader checks the boot sector at space.FirstByte (sector-sized bytes in boot) and returns
// false when it is not its file system's. When it is, it fills the layout and either the
// allocation with the live files' clusters or Problem.
bool ReadFatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space);
bool ReadNtfsSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space);
bool ReadExfatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space);

}  // namespace ornavel
