#pragma once
// The save walk of the volume readers: recreates checked folders and files under a destination
// folder by relative names (folder handles, never the process's current directory), resolves name
// conflicts, lets the reader copy each file's data and reports progress.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Dialogs.h"
#include "tree/Node.h"

namespace ornavel {

class CLogicalDisk;

// Raised inside the walk by an unexpected creation error or a write to a volume that changed;
// ends the walk, and the reader's save swallows it.
struct CSaveAbort {};

class CVolumeSave {
 public:
  // overwrite: replace existing files without asking (preview extraction).
  CVolumeSave(CLogicalDisk& reader, IMessageSink* window, IPrompter& prompter, bool overwrite);
  CVolumeSave(const CVolumeSave&) = delete;
  CVolumeSave& operator=(const CVolumeSave&) = delete;
  ~CVolumeSave();

  // Writes the checked children of folder into the folder open as folderFd.
  void SaveChildren(const CNode& folder, int folderFd);
  // Writes one file into the folder; 1 when it was created.
  int SaveOne(const CNode& node, int folderFd);

  // Creates the folder or file for a node under folderFd, resolving conflicts; 1 when created
  // (a file is then open for WriteOut), 0 when skipped. CurrentItemName holds the name used.
  int CreateOutputEntry(const CNode& node, int folderFd);
  // Writes to the open output file. A write refused because the destination went away aborts the
  // save; other failures are ignored and copying goes on.
  void WriteOut(const uint8_t* buffer, size_t length);

  std::string CurrentItemName;

 private:
  void CloseOutput(const CNode* timesFrom);
  void SkipLine(const CNode& node, uint32_t code);

  CLogicalDisk& Reader;
  IMessageSink* Window;
  IPrompter& Prompter;
  const bool Overwrite;
  int Output = -1;
  uint64_t SavedBytes = 0;
  uint64_t SavedCount = 0;
};

}  // namespace ornavel
