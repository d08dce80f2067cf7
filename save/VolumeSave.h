// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The saves of a volume reader's items: the walk recreates checked folders and files under a
// destination folder by relative names (folder handles, never the process's current directory),
// resolves name conflicts, lets the reader copy each file's data and reports progress.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "fs/LogicalDisk.h"
#include "platform/OutputFiles.h"
#include "save/SaveState.h"
#include "save/SavedFiles.h"
#include "tree/Node.h"

namespace ornavel {

class CZipArchive;

// Copies a volume item's bytes into sink as CopyData does: an item put together from pieces (a
// deleted file whose clusters were found apart) from its pieces on the reader's volume, any other
// through the reader.
bool CopyVolumeItem(CLogicalDisk& reader, const CNode& node, IByteSink& sink, CRunGate& gate);

// Raised inside the walk by an unexpected creation error, a write to a volume that changed or to a
// full disk, or an archive error; ends the walk, and the reader's save swallows it.
struct CSaveAbort {};

// The reader that copies an item: the volume's for every item, or on a disk read partition by
// partition the reader of the item's partition. Null: the item cannot be read.
using ItemReader = std::function<CLogicalDisk*(const CNode& item)>;

class CVolumeSave : public IByteSink {
 public:
  // With an archive, each file is staged in a file without a name beside the archive and goes
  // into it under its path below the save root; no folder is made.
  explicit CVolumeSave(CLogicalDisk& reader, const SSaveContext& context,
                       CZipArchive* archive = nullptr);
  CVolumeSave(ItemReader readers, const SSaveContext& context, CZipArchive* archive = nullptr);
  CVolumeSave(const CVolumeSave&) = delete;
  CVolumeSave& operator=(const CVolumeSave&) = delete;
  ~CVolumeSave() override;

  // Writes the checked children of node into the open folder.
  void SaveChildren(const CNode& node, const COutputFolder& folder);
  // Writes one file into the folder; 1 when it was saved. A file the reader could give no byte
  // of is not kept (0; the outcome and the log say why); one it gave fewer bytes than its size
  // is kept and noted as incomplete. Until it is whole the file has no name there.
  int SaveOne(const CNode& node, const COutputFolder& folder);

  // Starts the folder or file for a node in folder, resolving conflicts with the entries there
  // (or in the archive); 1 when started (a file is then open for WriteOut, a folder is
  // MadeFolder), 0 when skipped. CurrentItemName holds the name used.
  int CreateOutputEntry(const CNode& node, const COutputFolder& folder);
  // Writes to the open output file. A write refused because the destination went away or is full
  // aborts the save; other failures are ignored and copying goes on.
  void WriteOut(const uint8_t* buffer, size_t length);
  void Write(const uint8_t* bytes, size_t length) override { WriteOut(bytes, length); }
  void Placed(uint64_t sourceByte) override { NextPlace = sourceByte; }

  std::string CurrentItemName;
  COutputFolder MadeFolder;

 private:
  // Names the file once it is whole; false (and noted) when it could not be.
  bool CommitOutput(const CNode& node);
  void SkipLine(const CNode& node, uint32_t code);
  void AddToArchive();
  // The item's path below the save root, for the outcome's notes.
  std::string OutputPath() const;

  ItemReader Readers;
  SSaveContext Context;
  CZipArchive* const Archive;
  std::vector<std::string> FolderPath;             // the folders entered below the save root
  std::unordered_set<std::string> ArchiveFolders;  // the folder paths an archive save entered
  COutputFile Output;
  uint64_t Received = 0;              // bytes written to the current output file
  CSha256 Hash;                       // of those bytes, when the save records its files
  SSavedFile Record;                  // the current file's, once it is saved
  std::vector<SByteRun> Written;      // the current file's bytes as written, and where from
  std::optional<uint64_t> NextPlace;  // where the next write's bytes lie on the source
  bool LastIncomplete = false;
  uint64_t SavedBytes = 0;
  uint64_t SavedCount = 0;
};

// Writes the checked items below root into folder (one this save made). 1 when the walk ran to
// its end or was stopped, 0 when an error ended it.
int SaveToFolder(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                 const COutputFolder& folder);
// The same into a new ZIP archive named archiveName in destination (or the next free name, which
// archiveName then holds). Names that meet in the
// archive go through the same conflict rules as files in a folder. 0 also when the archive could
// not be created or written (an archive that could not be finished is not left).
int SaveToArchive(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                  const COutputFolder& destination, std::string& archiveName);
// The same, each item copied by the reader readers gives for it.
int SaveToFolder(const ItemReader& readers, const CNode* root, const SSaveContext& context,
                 const COutputFolder& folder);
int SaveToArchive(const ItemReader& readers, const CNode* root, const SSaveContext& context,
                  const COutputFolder& destination, std::string& archiveName);

}  // namespace ornavel
