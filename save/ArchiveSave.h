#pragma once
// What the compressed saves share: the staging folder each item is written to before it goes
// into the archive, and the archive error box.

#include <filesystem>
#include <string>

#include "platform/Dialogs.h"

namespace ornavel {

inline constexpr int kStagingFolderCount = 10;

// The staging folder of one compressed save: the first of OVTemp0..OVTemp9 under the temporary
// folder that did not exist yet, or, when all ten exist, the temporary folder itself. Created
// with mkdir, so a folder (or link) someone else put there is never taken over.
class CStagingFolder {
 public:
  CStagingFolder();
  CStagingFolder(const CStagingFolder&) = delete;
  CStagingFolder& operator=(const CStagingFolder&) = delete;
  // Removes an OVTemp folder once it is empty; the temporary folder itself is never removed.
  ~CStagingFolder();

  const std::filesystem::path& Path() const { return Folder; }
  bool IsTemporaryFolder() const { return !Own; }

 private:
  std::filesystem::path Folder;
  bool Own = false;
};

// OVTemp0..OVTemp9 under the temporary folder, each removed with all it holds; errors ignored.
void RemoveStagingFolders();

// "Error while processing an archive: %s" with the writer's description, which is also the caption.
void ShowArchiveError(IPrompter& prompter, const std::string& description);

}  // namespace ornavel
