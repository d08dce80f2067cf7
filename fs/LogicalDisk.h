// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader of one volume's file system (fs/FileSystemTable.h lists them): it rebuilds the
// volume's folder tree, deleted entries included, filters it by the chosen extensions and copies
// one item's bytes into a sink. Saving those bytes into folders and archives is the save layer's.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/RunGate.h"
#include "storage/ByteRanges.h"
#include "storage/StorageMedia.h"
#include "tree/Node.h"

namespace ornavel {

// Where a reader copies an item's bytes: the save layer's output file.
class IByteSink {
 public:
  virtual ~IByteSink() = default;
  virtual void Write(const uint8_t* bytes, size_t length) = 0;
  // Where the next Write's bytes begin on the source (a byte offset from its first byte), told by
  // a copy of sectors read in place; a Write without it (resident or decompressed data) comes
  // from no one place.
  virtual void Placed(uint64_t sourceByte) { (void)sourceByte; }
  // The bytes written so far that are zeros because their sectors could not be read, counted from
  // the item's first byte. Each CopyData starts them afresh and adds to them.
  CByteRanges Unread;
};

// A scan's progress to the page, sent only when the whole percentage moves: a volume has far
// more clusters or sectors than a page can take messages for, and each one is answered before
// the scan goes on.
class CScanProgress {
 public:
  CScanProgress(IMessageSink& window, uint64_t total) : Window(window), Total(total) {}
  void Update(uint64_t done) {
    const uint64_t percent = Total == 0 ? 0 : std::min<uint64_t>(done, Total) * 100 / Total;
    if (percent == Sent) return;
    Sent = percent;
    Window.Send(SScanProgress{done, Total});
  }

 private:
  IMessageSink& Window;
  uint64_t Total;
  uint64_t Sent = UINT64_MAX;
};

inline constexpr uint16_t kFsFat16 = 1;
inline constexpr uint16_t kFsFat32 = 2;
inline constexpr uint16_t kFsNtfs = 3;
inline constexpr uint16_t kFsExfat = 4;
inline constexpr uint16_t kFsFat12 = 5;
inline constexpr uint32_t kUnknownParent = 0xFFFFFFFF;

// A reader holds the volume it reads (storage/StorageMedia.h: a source, its first byte and
// length), so one reader serves a partition device, a volume image and a partition inside a whole
// disk or disk image alike.
class CLogicalDisk {
 public:
  explicit CLogicalDisk(uint16_t fsKind) : FsKind(fsKind) {}
  virtual ~CLogicalDisk() = default;
  CLogicalDisk(const CLogicalDisk&) = delete;
  CLogicalDisk& operator=(const CLogicalDisk&) = delete;

  // Opens a volume device (/dev/sdb1) or a volume image file for reading.
  int OpenVolume(const std::string& path) { return Media.Open(path, SourceKindOf(path)) ? 1 : 0; }
  // Takes over fd, a descriptor already open for reading on the volume path (the privileged
  // helper's), as OpenVolume would have opened it; on failure the descriptor is closed.
  int AdoptVolume(int fd, const std::string& path) { return Media.Adopt(fd, path) ? 1 : 0; }
  // The same for the volume at firstByte, bytes long, inside what fd opens (a partition of a whole
  // disk or of its image): every read stays inside it (CStorageMedia::SetVolume).
  int AdoptVolume(int fd, const std::string& path, uint64_t firstByte, uint64_t bytes) {
    return Media.Adopt(fd, path, firstByte, bytes) ? 1 : 0;
  }
  // The volume this reader reads: its name, sector size and sectors (in the boot sector's sector
  // size once ReadBootSector has taken it), and the reads of its sectors.
  const CStorageMedia& Volume() const { return Media; }
  // Closes the volume; the reader reads nothing more.
  void Close() { Media.Close(); }
  // Checks the boot sector and fills the layout fields; 1 when the volume can be read.
  virtual int ReadBootSector() = 0;
  // What a reader needs besides the boot sector before a scan or the save of a reopened session;
  // 1 when ready. FAT needs nothing; NTFS loads its MFT layout here.
  virtual int LoadVolumeLayout() { return 1; }
  // The same within a run, whose gate a stop reaches the reads through.
  int LoadVolumeLayoutUnder(CRunGate& gate) {
    const SOperation operation(*this, gate);
    return LoadVolumeLayout();
  }
  // Build the volume's tree into tree (replacing what it held), checking gate between units of
  // work; both return KeepRunning at their end. QuickScan serves Recover Deleted (the file
  // system's own records); AdvancedScan serves Recover Formatted (folders searched for across the
  // whole volume) — not the carving that the front ends call "Recover Advanced".
  virtual int QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) = 0;
  virtual int AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) = 0;
  // Copies one file's content, Size bytes, into sink. False when the copy is not whole: the item's
  // record or chain no longer describes it (nothing is written then), some of its sectors could
  // not be read (zeros stand in for them, and sink's Unread says where), the source was lost, or a
  // stop through gate ended it early (the bytes so far are written).
  virtual bool CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) = 0;
  // Where CopyData reads a file's bytes: stretches of the volume's sectors (Volume()) in file
  // order, adding up to Size; empty when the reader cannot say or the copy could not be whole.
  virtual std::vector<SItemPiece> ClustersOf(const CNode& node) {
    (void)node;
    return {};
  }
  // For a deleted file marked kNodeOverwritten: the path below the volume's root of the live file
  // that now holds its first cluster; empty when not known. May read the volume's folders.
  virtual std::string OverwrittenBy(const CNode& node) {
    (void)node;
    return {};
  }

  void AddExtension(const std::string& extension) { SelectedExtensions.insert(extension); }
  void ClearExtensions() {
    SelectedExtensions.clear();
    KeepOthers = false;
    OtherThan.clear();
  }
  // "Other files": files whose extension is none of known (in upper case: the extensions of every
  // type that can be chosen), or that have none, are selected too.
  void KeepOtherFiles(std::set<std::string> known) {
    KeepOthers = true;
    OtherThan = std::move(known);
  }
  bool KeepsOtherFiles() const { return KeepOthers; }
  const std::set<std::string>& Extensions() const { return SelectedExtensions; }
  bool HasUnselectedExtension(const CNode& node) const { return HasUnselectedExtension(node.Name); }
  bool HasUnselectedExtension(const std::string& name) const;

  // Tree filters, run after a scan.
  void DropPresentAndUnselected(CNode* folder);
  void DropUnselected(CNode* folder);
  void PruneEmptyFolders(CNode* folder);
  void FreeTree(CNode* folder);

  // With FilterWhileScanning set (the scan run sets it), a reader leaves out the files that the
  // filters after its scan would drop, as it reads their entries: on a large volume most entries
  // are existing files, and holding them all until the filters run costs far more memory than
  // the result.
  bool FilterWhileScanning = false;
  bool FilteredOut(const std::string& fileName, uint16_t flags, bool quick) const {
    return FilterWhileScanning &&
           (((flags & kNodeLive) && quick) || HasUnselectedExtension(fileName));
  }

  CNode* FindOrAddFolder(CNode* node);
  void AttachToParent(CNode* node);
  void AttachOrphansToLost(int32_t firstIndex);
  // The node at the top of the tree that node is in (node itself when it has no parent).
  CNode* TopOf(CNode* node);
  void ClearFolderMap() {
    FolderMap.clear();
    TopHints.clear();
  }
  const std::map<uint32_t, CNode*>& Folders() const { return FolderMap; }

  const uint16_t FsKind;
  uint16_t SectorsPerCluster = 0;
  // The sector size the device reported, when the boot sector gave another one that the reader
  // now uses (a volume image made with 4,096-byte sectors opens as 512); 0 when they agree.
  uint32_t DeviceSectorBytes = 0;
  uint32_t HighestCluster = 0;
  // Where the file system keeps a copy of its boot sector, in its sectors; 0 when it keeps none
  // or it is not known yet.
  uint64_t AlternateSector = 0;

  // Why the last scan ended before its end (what its walk met: no memory for a table, a
  // structure past its limits); empty when it went through. The tree holds what came before.
  const std::string& ScanProblem() const { return ScanProblem_; }

 protected:
  // Makes a new root "." with the root id and its "Lost" folder, both in FolderMap, the root of
  // tree; the scan builds below Root from then on. A new scan has met no problem yet.
  CNode* NewVolumeRoot(CFoundTree& tree, uint32_t rootId);
  // A scan's walk ended by failure: the scan keeps what it built and says why.
  void EndScanOn(const std::exception& failure) {
    ScanProblem_ = std::string("the volume's scan ended early: ") + failure.what();
  }
  // A copy's read: byteCount bytes (whole sectors) at sector, and the first count of them written
  // to sink as the item's bytes from written on. A read that fails is retried sector by sector
  // past the page cache; a sector that still fails is written as zeros and noted in sink.Unread,
  // and never stands in for another. False, with nothing written, when the source is lost or
  // refuses reading or the run is stopped.
  bool CopySectors(uint8_t* buffer, uint32_t byteCount, uint64_t sector, uint64_t count,
                   uint64_t written, IByteSink& sink);
  // The first 512 bytes at a byte offset that is a whole number of the reader's sectors.
  bool ReadBootBytes(uint64_t offset, uint8_t (&boot)[512]);
  // Reads the volume from now on in the boot sector's sector size (512 to 4,096, a power of two);
  // false when it is not one.
  bool AdoptSectorSize(uint32_t bytes);

  CVolume Media;
  std::set<std::string> SelectedExtensions;
  bool KeepOthers = false;
  std::set<std::string> OtherThan;
  std::string ScanProblem_;
  std::map<uint32_t, CNode*> FolderMap;
  // Shortcuts from a folder towards the top of its tree, for AttachToParent's loop check.
  std::unordered_map<const CNode*, CNode*> TopHints;
  // While a scan or a copy runs: its gate, and the root of the tree a scan builds. Set through
  // SOperation only, so neither outlives the call that lent it.
  CRunGate* Gate = nullptr;
  CNode* Root = nullptr;
  struct SOperation {
    SOperation(CLogicalDisk& reader, CRunGate& gate) : Reader(reader) { Reader.Gate = &gate; }
    SOperation(const SOperation&) = delete;
    SOperation& operator=(const SOperation&) = delete;
    ~SOperation() {
      Reader.Gate = nullptr;
      Reader.Root = nullptr;
    }
    CLogicalDisk& Reader;
  };

 private:
  template <typename Drop>
  void DropFiles(CNode* folder, Drop drop);
};

// The name of the file system a volume device or image file opens with (fs/FileSystemTable.h:
// "FAT16", "FAT32", "exFAT", "NTFS"), or empty when it opens with none.
std::string VolumeFileSystemName(const std::string& path);
// The same for a volume already open for reading (fd stays open; name is only the reader's Name).
std::string VolumeFileSystemName(int fd, const std::string& name);
// The same for the volume at firstByte, bytes long, inside what fd opens.
std::string VolumeFileSystemName(int fd, const std::string& name, uint64_t firstByte,
                                 uint64_t bytes);

// The reader for a file-system table name, or null for any other name.
std::unique_ptr<CLogicalDisk> MakeReader(const std::string& fileSystemName);

}  // namespace ornavel
