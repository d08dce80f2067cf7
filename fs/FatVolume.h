// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FAT12, FAT16 and FAT32 volumes: the boot sector, the first FAT and the directory entries, deleted
// ones included. The readers share the entry parser, the chain builder and the data copier.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/LogicalDisk.h"
#include "fs/OverwrittenFiles.h"
#include "tree/RecoveryMode.h"

namespace ornavel {

class CFatVolume : public CLogicalDisk {
 public:
  using CLogicalDisk::CLogicalDisk;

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
  // count clusters from first on that the first FAT marks free (first itself is always taken),
  // in disk order: where a file whose chain went with its deletion lay, past the clusters live
  // files took since. Fewer when the volume ends first.
  std::vector<SRun> FreeClustersFrom(uint32_t first, uint64_t count);
  // The clusters CopyData reads a file's bytes from, in file order; none when its chain is gone.
  std::vector<SRun> CopyRuns(const CNode& node);

  // The clusters of a file or folder from the first FAT: one cluster for a deleted item (its FAT
  // entries are zero), never longer than the volume has clusters, cut where it loops.
  std::vector<uint32_t> BuildChain(uint32_t cluster);
  // Reads a folder's directory clusters and parses them.
  void ReadDirectory(CNode* folder, ERecoveryMode mode);
  // 1 when the directory ends (or must not be read further), 0 when its next cluster is wanted.
  // A long name whose entries run on past the buffer is kept for the next call (the folder's
  // next cluster); ReadDirectory starts each folder afresh.
  int ParseEntries(const uint8_t* buffer, uint32_t length, CNode* folder, ERecoveryMode mode);
  // ReadDirectory on the folder, then on every folder below it, depth first in list order.
  void ScanTree(CNode* folder, ERecoveryMode mode);
  // The advanced scan's search of the data area for the first clusters of directories. On FAT32
  // it also notes the clusters that look like directory entries but do not begin a directory:
  // the later clusters of folders, the root's among them.
  void FindDirectories(IMessageSink& window);
  // After the tree walk, reads the noted clusters that no folder's chain held (a quick format
  // clears the chains): each goes to the folder its subfolders' ".." entries name, else to the
  // root, whose first cluster the format emptied.
  void ReadLaterClusters(CNode* root);

  // FAT12 and FAT16 keep the root folder in a fixed place before the clusters; it has the id 1,
  // which no cluster has. The FAT32 root is a folder of clusters from cluster 2 on.
  bool FixedRoot() const { return FsKind != kFsFat32; }
  uint32_t RootId() const { return FixedRoot() ? 1 : 2; }
  uint64_t ClusterSector(uint32_t cluster) const;
  uint32_t ClusterBytes() const { return SectorsPerCluster * Media.BytesPerSector; }

  uint32_t ReservedSectors = 0;
  uint32_t FatSize = 0;  // sectors of one FAT
  uint64_t FirstFatSector = 0;
  uint64_t SecondFatSector = 0;  // kept, never read: chains come from the first FAT
  uint64_t AreaStart = 0;        // FAT12/16: the root directory; FAT32: the data area
  uint32_t RootSectors = 0;      // FAT12/16: sectors of the fixed root directory

 protected:
  // Fills the layout from a boot sector that passed its checks; false when the sizes leave no
  // data area.
  bool TakeLayout(const uint8_t* boot, uint64_t totalSectors, uint32_t fatSize);
  // Reads the first boot sector, or when it fails passes the copy at AlternateSector (counted in
  // the file system's own sector size, tried for each), and reads the volume in that sector size
  // from then on; false when neither will do.
  bool ReadBoot(uint8_t (&boot)[512], bool (*passes)(const uint8_t* boot));
  // ReadBootSector of FAT12 and FAT16: the boot sector that passes, and the sizes of its BPB.
  int ReadFixedRootBoot(bool (*passes)(const uint8_t* boot));

 private:
  uint32_t EntryBits() const { return FsKind == kFsFat12 ? 12 : FsKind == kFsFat16 ? 16 : 32; }
  // The first FAT's entry for cluster; nothing when its sector cannot be read.
  std::optional<uint32_t> FatEntry(uint32_t cluster);
  bool EndsChain(uint32_t entry, uint32_t cluster) const;
  // Whether the volume holds bytes bytes from sector on.
  bool Holds(uint64_t sector, uint64_t bytes) const;
  void AddEntry(const uint8_t* entry, const std::u16string& longName, CNode* folder,
                ERecoveryMode mode);
  int ScanGuarded(CFoundTree& tree, IMessageSink& window, ERecoveryMode mode);

  // The live files and folders that hold any of clusters, by path.
  std::unordered_map<uint32_t, std::string> ClusterOwners(const std::vector<uint32_t>& clusters,
                                                          CRunGate* gate) const;

  uint8_t BootSector[512] = {};  // the boot sector the layout was taken from
  COverwrittenFiles Overwritten;
  std::vector<uint8_t> FatBuffer;
  // The advanced scan's clusters that look like a directory's later clusters, and the directory
  // clusters its tree walk read.
  std::vector<uint32_t> LaterClusters;
  std::unordered_set<uint32_t> ClustersRead;
  // A long name whose first parts end a directory cluster: the rest lies at the start of the
  // folder's next cluster, which a quick format leaves unlinked. Matched by its short entry's
  // checksum and the place of its last part read.
  struct SNameTail {
    uint8_t Checksum = 0;
    uint8_t Place = 0;
    std::u16string Name;
    CNode* Folder = nullptr;  // null while the cluster's folder is undecided
  };
  std::vector<SNameTail> NameTails;
  void NoteNameTail(const uint8_t* cluster, uint32_t length, CNode* folder);
  uint64_t FatBufferSector = UINT64_MAX;
  // The pieces of a long name read so far, last piece first on disk.
  std::u16string LongNameSoFar;
};

class CFAT12 final : public CFatVolume {
 public:
  CFAT12() : CFatVolume(kFsFat12) {}
  int ReadBootSector() override;
};

class CFAT16 final : public CFatVolume {
 public:
  CFAT16() : CFatVolume(kFsFat16) {}
  int ReadBootSector() override;
};

class CFAT32 final : public CFatVolume {
 public:
  // The file system keeps its backup boot sector at sector 6.
  CFAT32() : CFatVolume(kFsFat32) { AlternateSector = 6; }
  int ReadBootSector() override;
};

// Their rows of the file-system table (fs/FileSystemTable.h).
struct SFileSystem;
extern const SFileSystem kFat12FileSystem;
extern const SFileSystem kFat16FileSystem;
extern const SFileSystem kFat32FileSystem;

// Of clusters, those a live file or folder of the FAT volume holds (read from the volume's first
// sound FAT and its folders from the root, as the free-space map reads them), with its path.
struct SMapWork;
std::unordered_map<uint32_t, std::string> FatClusterOwners(const CStorageMedia& volume,
                                                           const uint8_t* boot,
                                                           const std::vector<uint32_t>& clusters,
                                                           const SMapWork& work);

// Checks used by every FAT reader: jump byte and 0x90, bytes per sector a multiple of 512, two
// FATs, sectors per cluster 1 or even.
bool PassesCommonBootChecks(const uint8_t* boot);
// The width of the FAT entries a boot sector's cluster count makes: 12, 16 or 32 bits; 0 when its
// sizes leave no clusters.
uint32_t FatBitsOf(const uint8_t* boot);
// The checks of a FAT12 or FAT16 boot sector (bits 12 or 16): the common ones, a fixed root and a
// FAT of its own size, a cluster count that makes entries of bits, and a type label.
bool PassesFixedRootChecks(const uint8_t* boot, uint32_t bits);
// The boot check of a FAT12 or FAT16 row: yes when it passes PassesFixedRootChecks, damaged when
// it bears the type label ("FAT12") but fails the common checks. A sound boot sector of another
// width is not damaged.
enum class EBootCheck;
EBootCheck CheckFixedRootBoot(const uint8_t* boot, uint32_t bits, const char* label);

}  // namespace ornavel
