#include "save/ArchiveSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include "log/ActivityLog.h"

namespace ornavel {
namespace {

std::filesystem::path TemporaryFolder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : folder;
}

std::filesystem::path StagingFolderPath(int index) {
  return TemporaryFolder() / FormatText("OVTemp%d", index);
}

}  // namespace

CStagingFolder::CStagingFolder() {
  for (int i = 0; i < kStagingFolderCount; ++i) {
    const std::filesystem::path candidate = StagingFolderPath(i);
    if (mkdir(candidate.c_str(), 0700) == 0) {
      Folder = candidate;
      Own = true;
      return;
    }
  }
  Folder = TemporaryFolder();
}

CStagingFolder::~CStagingFolder() {
  if (Own) rmdir(Folder.c_str());
}

void RemoveStagingFolders() {
  for (int i = 0; i < kStagingFolderCount; ++i) {
    std::error_code ec;
    // Depth first, and a link found there is removed, never followed.
    std::filesystem::remove_all(StagingFolderPath(i), ec);
  }
}

void ShowArchiveError(IPrompter& prompter, const std::string& description) {
  prompter.Show(FormatText("Error while processing an archive: %s", description.c_str()),
                description, EIcon::Error, EButtons::Ok);
}

}  // namespace ornavel
