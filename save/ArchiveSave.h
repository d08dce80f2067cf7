#pragma once
// What the compressed saves share: the staging folder each item is written to before it goes
// into the archive, and the archive error box.

#include <filesystem>
#include <string>

#include "platform/Dialogs.h"
#include "save/SaveState.h"

namespace ornavel {

class CZipArchive;

// The staging folder of one compressed save: a new folder that this save alone creates (mkdtemp)
// beside the archive, so two saves never touch each other's staged files, and a staged copy
// lands on the destination drive that passed the save's checks (the temporary folder may be on
// the very drive being recovered, or a small RAM disk). Removed with what is left in it when the
// save ends; nothing outside it is ever removed.
class CStagingFolder {
 public:
  explicit CStagingFolder(const std::filesystem::path& archivePath);
  CStagingFolder(const CStagingFolder&) = delete;
  CStagingFolder& operator=(const CStagingFolder&) = delete;
  ~CStagingFolder();

  // Empty when the folder could not be created.
  const std::filesystem::path& Path() const { return Folder; }

 private:
  std::filesystem::path Folder;
};

// Ends a compressed save's archive: writes its central directory, so the entries added so far
// can be read also after an error or a stop. An archive that cannot be finished so (the disk is
// full) is removed, its items are counted as not saved and the log says so; false then, or when
// the archive's own end could not be written. reported: an error box has already said why.
bool FinishArchive(CZipArchive& archive, const SSaveContext& context, bool reported);

// "Error while processing an archive: %s" with the writer's description, which is also the caption.
void ShowArchiveError(IPrompter& prompter, const std::string& description);

}  // namespace ornavel
