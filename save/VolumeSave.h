#pragma once
// The saves of a volume reader's items: the walk recreates checked folders and files under a
// destination folder by relative names (folder handles, never the process's current directory),
// resolves name conflicts, lets the reader copy each file's data and reports progress.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/LogicalDisk.h"
#include "save/SaveState.h"
#include "tree/Node.h"

namespace ornavel {

class CZipArchive;

// Raised inside the walk by an unexpected creation error, a write to a volume that changed or to a
// full disk, or an archive error; ends the walk, and the reader's save swallows it.
struct CSaveAbort {};

class CVolumeSave : public IByteSink {
 public:
  // overwrite: replace existing files without asking (preview extraction). With an archive, the
  // folder the walk writes into is a staging folder: each file goes into the archive under its
  // path below that folder and is deleted again.
  CVolumeSave(CLogicalDisk& reader, const SSaveContext& context, bool overwrite,
              CZipArchive* archive = nullptr);
  CVolumeSave(const CVolumeSave&) = delete;
  CVolumeSave& operator=(const CVolumeSave&) = delete;
  ~CVolumeSave() override;

  // Writes the checked children of folder into the folder open as folderFd.
  void SaveChildren(const CNode& folder, int folderFd);
  // Writes one file into the folder; 1 when it was created. A file the reader could give no byte
  // of is removed again (0; the outcome and the log say why); one it gave fewer bytes than its
  // size is kept and noted as incomplete.
  int SaveOne(const CNode& node, int folderFd);

  // Creates the folder or file for a node under folderFd, resolving conflicts; 1 when created
  // (a file is then open for WriteOut), 0 when skipped. CurrentItemName holds the name used.
  int CreateOutputEntry(const CNode& node, int folderFd);
  // Writes to the open output file. A write refused because the destination went away or is full
  // aborts the save; other failures are ignored and copying goes on.
  void WriteOut(const uint8_t* buffer, size_t length);
  void Write(const uint8_t* bytes, size_t length) override { WriteOut(bytes, length); }

  std::string CurrentItemName;
  // In archive mode: the folders created below the staging folder, as paths relative to it, in
  // the order they were created. Staged files are deleted as soon as they are in the archive.
  std::vector<std::string> StagedFolders;

 private:
  void CloseOutput(const CNode* timesFrom);
  void SkipLine(const CNode& node, uint32_t code);
  void AddToArchive(int folderFd);
  // The item's path below the save root, for the outcome's notes.
  std::string OutputPath() const;

  CLogicalDisk& Reader;
  SSaveContext Context;
  const bool Overwrite;
  CZipArchive* const Archive;
  std::vector<std::string> FolderPath;  // the folders entered below the staging folder
  int Output = -1;
  uint64_t Received = 0;  // bytes written to the current output file
  bool LastIncomplete = false;
  uint64_t SavedBytes = 0;
  uint64_t SavedCount = 0;
};

// Removes the folders an archive save created in the staging folder, once they are empty;
// nothing else there is touched (the staging folder may be the temporary folder itself).
// Errors are ignored.
void DeleteStagedTree(int stagingFd, const std::vector<std::string>& stagedFolders);

// Writes the checked items below root into folder (which must exist). 1 when the walk ran to its
// end or was stopped, 0 when an error ended it.
int SaveToFolder(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                 const std::filesystem::path& folder);
// The same into a new ZIP archive at archivePath, through a staging folder of its own beside it.
// Names that meet in the archive go through the same conflict rules as files in a folder. 0 also
// when the archive could not be created or written (an archive that could not be finished is
// removed).
int SaveToArchive(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                  const std::filesystem::path& archivePath);
// Writes one item into folder under its name, replacing a file of that name (preview).
int ExtractItem(CLogicalDisk& reader, const CNode* node, IPrompter& prompter, CActivityLog& log,
                const std::filesystem::path& folder);

}  // namespace ornavel
