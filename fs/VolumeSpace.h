// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the free-space map learns from one volume: where its clusters lie, which of them the file
// system marks in use, and which live file holds which of them. One reader per file system fills
// it (FatSpace.cpp, NtfsSpace.cpp, ExfatSpace.cpp), each through its layout header.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/RunGate.h"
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
  // Of claimed clusters, those that lie in the source from ClusterArea to the volume's end (Bytes
  // never reaches past the source): whatever a boot sector says, no table is sized past them.
  uint64_t HeldClusters(uint64_t claimed) const;
};

// What reading a volume's tables may take: a stop through the run's gate, checked before each
// piece (the allocation is then left unread), and the share of the current table read so far.
struct SMapWork {
  CRunGate* Gate = nullptr;
  std::function<void(uint64_t done, uint64_t total)> Progress;

  // False once the run is stopped.
  bool GoOn() const { return !Gate || Gate->Check(); }
  void Report(uint64_t done, uint64_t total) const {
    if (Progress) Progress(done, total);
  }
};

// The most ReadSourceBytes reads at once; a longer table is read in pieces.
inline constexpr size_t kLargestSourceRead = size_t{32} << 20;

// Reads length bytes at a byte offset of the source (whole sectors around them); false when a
// read failed, the bytes lie past the source's end or there are more than kLargestSourceRead.
bool ReadSourceBytes(const CStorageMedia& source, uint64_t offset, size_t length,
                     std::vector<uint8_t>& out);

enum class EPieces { Whole, Failed, Stopped };
// Reads length bytes at a byte offset a piece at a time, handing each piece and its place in the
// table to onPiece, which returns false to end the reading early (Whole then). On Failed,
// failedSector is the source sector of the piece that did not read.
EPieces ReadSourcePieces(const CStorageMedia& source, uint64_t offset, uint64_t length,
                         const SMapWork& work,
                         const std::function<bool(std::span<const uint8_t>, uint64_t)>& onPiece,
                         uint64_t& failedSector);

// Entries of a table of 12-, 16- or 32-bit little-endian entries (a FAT) read on demand through a
// few cached pieces, so that no table is held whole however large the boot sector makes it.
class CTableEntries {
 public:
  CTableEntries(const CStorageMedia& source, uint64_t offset, uint32_t bits, uint64_t count)
      : Source(source), Offset(offset), Bits(bits), Count(count) {}
  // Nothing when the entry lies past the table or its piece does not read.
  std::optional<uint32_t> Get(uint64_t index);

 private:
  static constexpr uint32_t kPieceBytes = 32 * 1024;
  static constexpr size_t kSlots = 32;
  struct SSlot {
    uint64_t Piece = UINT64_MAX;
    std::vector<uint8_t> Bytes;
  };
  const CStorageMedia& Source;
  uint64_t Offset;
  uint32_t Bits;
  uint64_t Count;
  SSlot Slots[kSlots];
};

// Clusters of a volume, each of which one file or folder may take: a crafted volume whose chains
// or runs share clusters costs each cluster once.
class CClaimedClusters {
 public:
  explicit CClaimedClusters(uint64_t clusters) : Taken(clusters, false) {}
  // True when index was free (it is taken now); false when taken before or past the end.
  bool Take(uint64_t index) {
    if (index >= Taken.size() || Taken[index]) return false;
    Taken[index] = true;
    return true;
  }

 private:
  std::vector<bool> Taken;
};

// Each reader checks the boot sector at space.FirstByte (sector-sized bytes in boot) and returns
// false when it is not its file system's. When it is, it fills the layout and either the
// allocation with the live files' clusters or Problem.
// A stop through work leaves Problem set and the allocation unread.
bool ReadFatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space,
                  const SMapWork& work);
bool ReadNtfsSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space,
                   const SMapWork& work);
bool ReadExfatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space,
                    const SMapWork& work);

}  // namespace ornavel
