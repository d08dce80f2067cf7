// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// exFAT volumes (SDXC cards, large USB drives): the boot region and its checksum, the FAT, the
// allocation bitmap and the folders' entry sets, deleted ones included. Recover Deleted walks the
// folders from the root, deleted folders too; Recover Formatted reads every cluster for entry sets
// and rebuilds the folders through their first clusters.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fs/LogicalDisk.h"
#include "fs/OverwrittenFiles.h"
#include "platform/ByteReader.h"
#include "tree/RecoveryMode.h"

namespace ornavel {

// A timestamp as stored: DOS date and time, the hundredths the 2-second time leaves out, and the
// offset from UTC of the clock that wrote it.
struct SExfatTime {
  uint32_t Stamp = 0;
  uint8_t Hundredths = 0;  // 0 to 199
  uint8_t UtcOffset = 0;

  uint16_t Date() const { return static_cast<uint16_t>(Stamp >> 16); }
  // Seconds since midnight, the hundredths left out.
  uint32_t SecondOfDay() const;
  // Minutes east of UTC, when the writer recorded them.
  std::optional<int> OffsetMinutes() const;
};

// One file or folder: a File entry, its Stream Extension and its File Name entries.
struct SExfatEntrySet {
  bool InUse = false;
  bool IsFolder = false;
  bool NoFatChain = false;
  uint32_t FirstCluster = 0;
  uint64_t DataLength = 0;
  SExfatTime Created;
  SExfatTime Modified;
  SExfatTime Accessed;
  std::u16string Name;      // 1 to 255 units
  uint64_t FirstEntry = 0;  // the File entry's number among all entries fed to the parser
};

// Gathers a folder's entries, fed a cluster at a time, into checked entry sets: a set may run from
// one cluster into the next. A set whose secondaries are missing, of the wrong kind or of another
// state (in use or deleted) than its File entry is dropped, and so is one whose checksum fails.
class CExfatEntryParser {
 public:
  // Reads the whole 32-byte entries of entries, handing each complete set to onSet. After an
  // end-of-folder entry the rest is passed over until Restart.
  template <typename OnSet>
  void Feed(const CByteReader& entries, OnSet&& onSet);
  // Whether an end-of-folder entry has been read.
  bool Ended() const { return Ended_; }
  // Forgets a set being gathered and any end seen; entry numbers keep counting.
  void Restart() {
    Pending.clear();
    Ended_ = false;
  }
  uint64_t BadChecksums = 0;

 private:
  // Takes one entry; true when it completed a set, now in Set.
  bool Take(const CByteReader& entry);
  bool Finish();

  std::vector<uint8_t> Pending;  // the entries of the set being gathered
  size_t Expected = 0;           // its entries in all
  uint64_t PendingFirst = 0;
  uint64_t Fed = 0;
  bool Ended_ = false;
  SExfatEntrySet Set;
};

template <typename OnSet>
void CExfatEntryParser::Feed(const CByteReader& entries, OnSet&& onSet) {
  for (size_t at = 0; at + 32 <= entries.Size(); at += 32) {
    ++Fed;
    if (!Ended_ && Take(entries.Sub(at, 32))) onSet(const_cast<const SExfatEntrySet&>(Set));
  }
}

// The layout a sound boot region gives, in the volume's own sectors.
struct SExfatBoot {
  uint32_t SectorShift = 0;
  uint32_t ClusterShift = 0;  // sectors per cluster, as a power of two
  uint64_t VolumeLength = 0;
  uint32_t FatOffset = 0;
  uint32_t FatLength = 0;
  uint32_t ClusterHeapOffset = 0;
  uint32_t ClusterCount = 0;
  uint32_t RootCluster = 0;
};

// Checks a boot region (its 12 sectors of the size the main boot sector gives): the name, the
// zeroed FAT fields, the signature, sizes in range, and the checksum sector.
std::optional<SExfatBoot> CheckExfatBootRegion(const CByteReader& region);

// Of clusters, those a live file or folder of the exFAT volume holds (its entry sets from the
// root, as the free-space map reads them), with its path.
struct SMapWork;
std::unordered_map<uint32_t, std::string> ExfatClusterOwners(const CStorageMedia& volume,
                                                             const uint8_t* boot,
                                                             const std::vector<uint32_t>& clusters,
                                                             const SMapWork& work);

// Its row of the file-system table (fs/FileSystemTable.h).
struct SFileSystem;
extern const SFileSystem kExfatFileSystem;

class CExfat final : public CLogicalDisk {
 public:
  CExfat() : CLogicalDisk(kFsExfat) {}

  // The boot region at sector 0, else its backup at sector 12.
  int ReadBootSector() override;
  // Loads the allocation bitmap from the root folder; the scans check chains against it when it
  // is there, and go on without it (1 either way once the boot region is read).
  int LoadVolumeLayout() override;
  int QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) override;
  int AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) override;
  bool CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) override;
  std::vector<SItemPiece> ClustersOf(const CNode& node) override;
  std::string OverwrittenBy(const CNode& node) override;

  // Consecutive clusters, first and count.
  struct SRun {
    uint32_t First;
    uint64_t Count;
  };
  // The clusters holding bytes of data: the FAT chain when it has just the clusters the size
  // needs (and, when checked, agrees with the bitmap), else the clusters in a row from the first.
  // contiguous tells which was taken. Never past the last cluster.
  std::vector<SRun> Clusters(uint32_t first, uint64_t bytes, bool noFatChain,
                             std::optional<bool> allocated, bool& contiguous);
  // count clusters from first on, passing over those the bitmap marks in use (first itself is
  // always taken): where a deleted file whose chain is gone most likely lay.
  std::vector<SRun> FreeClustersFrom(uint32_t first, uint64_t count) const;
  // The clusters CopyData reads a file's bytes from, in file order.
  std::vector<SRun> CopyRuns(const CNode& node);
  // The chain from the FAT, at most limit clusters, cut where it loops or leaves the heap.
  std::vector<uint32_t> BuildChain(uint32_t cluster, uint64_t limit);
  // Whether the bitmap marks a cluster in use; nothing without a bitmap.
  std::optional<bool> IsAllocated(uint32_t cluster) const;

  uint32_t RootId() const { return Boot.RootCluster; }
  uint64_t ClusterSector(uint32_t cluster) const {
    return HeapSector + uint64_t{cluster - 2} * ClusterSectors;
  }
  uint32_t ClusterBytes() const { return ClusterSectors * Media.BytesPerSector; }

  SExfatBoot Boot;
  uint32_t ClusterSectors = 0;
  uint64_t FatSector = 0;
  uint64_t HeapSector = 0;
  std::vector<uint8_t> Bitmap;

 private:
  struct SExtent {
    uint64_t Bytes;
    bool NoFatChain;
  };
  // Reads the boot region from a volume sector of the given size; nothing when it fails.
  std::optional<SExfatBoot> ReadBootRegion(uint64_t byteOffset, uint32_t sectorBytes);
  // Reads the runs a chunk of at most maxClusters at a time, handing onChunk the bytes (no more
  // than bytes in all) until it returns false; false when a read fails or the run is stopped.
  template <typename OnChunk>
  bool ReadRuns(const std::vector<SRun>& runs, uint64_t bytes, uint32_t maxClusters,
                OnChunk&& onChunk);
  void ReadDirectory(CNode* folder);
  void ScanTree(CNode* top);
  CNode* MakeNode(const SExfatEntrySet& set, const CNode* folder, ERecoveryMode mode);
  void SearchEntrySets(IMessageSink& window);
  int ScanGuarded(CFoundTree& tree, IMessageSink& window, ERecoveryMode mode);

  // What a walk of the FAT from a first cluster found: its clusters up to Limit (Length is less
  // when the chain ended first), of which the bitmap marks Allocated in use and does not cover
  // Unknown. Kept while the FAT and bitmap stay as read, so each chain is walked once.
  struct SChainFacts {
    uint64_t Limit = 0;
    uint64_t Length = 0;
    uint64_t Allocated = 0;
    uint64_t Unknown = 0;
  };
  const SChainFacts& ChainFacts(uint32_t first, uint64_t limit);
  // Whether the chain from first has just need clusters and, when allocated is given, the
  // bitmap agrees with it for each of them.
  bool ChainHolds(uint32_t first, uint64_t need, std::optional<bool> allocated);

  // The live files and folders that hold any of clusters, by path.
  std::unordered_map<uint32_t, std::string> ClusterOwners(const std::vector<uint32_t>& clusters,
                                                          CRunGate* gate) const;

  uint8_t BootSector[512] = {};  // the main boot sector of the region the layout came from
  COverwrittenFiles Overwritten;
  std::unordered_map<uint32_t, SExtent> FolderExtents;  // during a scan: each folder's stream
  std::unordered_map<uint32_t, SChainFacts> ChainMemo;
  std::vector<uint8_t> FatBuffer;
  uint64_t FatBufferSector = UINT64_MAX;
};

}  // namespace ornavel
