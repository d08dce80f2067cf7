// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One recovery, owned by the front end: the mode and source it works on, the opened source or
// volume reader, the found-item tree, the chosen types, the selection and save settings. The scan
// and save runs take it by reference; two recoveries in one process share nothing.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/LogicalDisk.h"
#include "fs/SpaceMap.h"
#include "log/ActivityLog.h"
#include "platform/DeviceGrant.h"
#include "platform/Dialogs.h"
#include "save/SaveState.h"
#include "scan/ScannerSet.h"
#include "storage/StorageMedia.h"
#include "tree/Node.h"
#include "tree/RecoveryMode.h"
#include "tree/Regroup.h"
#include "tree/SessionFile.h"

namespace ornavel {

// One partition of a whole disk read with others into one tree: its place, the name of its top
// folder ("Partition 1 (FAT32, 'CANON', 7.4 GB)") and the reader that reads it.
struct SPartitionRead {
  SSessionPartition Partition;
  std::string Folder;
  std::unique_ptr<CLogicalDisk> Reader;
  // A whole disk read partition by partition: each partition read, in the order of the tree's
  // top folders (one per partition). Empty when one volume is read (Reader, Partition).
  std::vector<SPartitionRead> Partitions;
};

class CRecovery {
 public:
  explicit CRecovery(CActivityLog& log) : Log(log) {}
  CRecovery(const CRecovery&) = delete;
  CRecovery& operator=(const CRecovery&) = delete;

  // The checked folders, files and bytes of the tree, into the save state.
  void RecountSelection();
  // Puts the tree a Deleted or Formatted scan built in View: regrouped into the folders of
  // typeExtensions, or kept as the volume's folders. A carved tree has no other view.
  void ArrangeScannedTree(const std::vector<std::string>& typeExtensions);
  // The reader of a Deleted or Formatted item: Reader, or the reader of the partition whose top
  // folder holds the item. Null when there is none.
  CLogicalDisk* ReaderOf(const CNode& item) const;
  // Every reader the recovery holds: Reader, or one per partition.
  std::vector<CLogicalDisk*> Readers() const;
  // Drops the readers and the partitions they read.
  void ResetReaders();

  CActivityLog& Log;
  ERecoveryMode Mode = ERecoveryMode::Advanced;
  std::string SourceName;  // the device or image path
  ESourceKind SourceKind = ESourceKind::ImageFile;
  // The partition of a whole-disk source that Reader reads; none when the source is the volume.
  std::optional<SSessionPartition> Partition;
  // An Advanced recovery's sector source; Deleted and Formatted read through Reader.
  std::unique_ptr<CPhysicalDisk> Source;
  std::unique_ptr<CLogicalDisk> Reader;
  // A whole disk read partition by partition: each partition read, in the order of the tree's
  // top folders (one per partition). Empty when one volume is read (Reader, Partition).
  std::vector<SPartitionRead> Partitions;
  // A descriptor the privileged helper opened for a device the user may not open; every later
  // open of that device in this recovery goes through it (app/RecoverySource.h).
  std::optional<CDeviceGrant> Grant;
  CFoundTree Tree;
  // How a Deleted or Formatted tree is arranged and so saved: by type, or by folder, each file
  // under its old path. Carved trees are always by type; sessions keep the view.
  ETreeView View = ETreeView::ByType;
  // The scanners an Advanced scan offers each sector to, built from the chosen types.
  CScannerSet Scanners;
  // Recover Advanced: carve only what the source's volumes mark free (app/FreeSpace.h).
  bool FreeSpaceOnly = false;
  // The source's volumes and their free space, once read: by a scan limited to free space, or to
  // tell where found items lie.
  std::unique_ptr<CSpaceMap> Space;
  SSaveState Save;
  // The results came from a session file (they are not offered for saving into one again).
  bool FromSession = false;
};

// Where a session is opened from; the log says "is selected" or "is opened successfully".
enum class ESessionEntry { Menu, CommandLine };

// Writes the recovery's tree as a session of its mode, naming sourceName as the source to reopen
// and binding it to that source as it is now (app/SourceBinding.h). A path the source guard
// refuses is not written. Shows what went wrong and returns false on failure.
bool SaveRecoverySession(const CRecovery& recovery, const std::string& sourceName,
                         const std::filesystem::path& path, IPrompter& prompter);

// What a reopened session does when its source is not the one it was saved from.
enum class ESourceMismatch {
  Refuse,  // says what differs and how to force it, and opens nothing
  Ask,     // asks, No the answer that changes nothing
  Accept,  // says what differs and goes on: the user forced it
};
struct SSourceCheck {
  ESourceMismatch Mismatch = ESourceMismatch::Refuse;
  std::string HowToForce;  // added to a refusal: the front end's way to force it
};

// Reads the session into the recovery (its mode, source name and tree) and logs it. With
// reopenSource, the source is opened again: the volume reader for Deleted and Formatted, the
// sector source for Advanced; one that is not the source the session was saved from is handled
// as check says, and a session that does not say which it was is opened with a warning. Shows
// the reason and returns false when the file or the source cannot be opened or is refused; the
// recovery then holds no tree.
bool OpenRecoverySession(CRecovery& recovery, const std::filesystem::path& path,
                         ESessionEntry entry, IPrompter& prompter, bool reopenSource = true,
                         const SSourceCheck& check = {});

}  // namespace ornavel
