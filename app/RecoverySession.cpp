/*
 * Writes the found-item tree to a session file, and turns such a file back into a live tree with
 * its source open. Opening goes in a fixed order: the extension is checked, the file read, the old
 * tree in FoundRoot released and replaced, the opening logged, and only then the source reopened.
 * A file refused before the swap leaves the earlier tree in place, while a source that cannot be
 * reopened costs the new tree too.
 */
#include "app/RecoverySession.h"

#include <sys/stat.h>

#include "app/ScanRun.h"
#include "fs/LogicalDisk.h"
#include "log/ActivityLog.h"
#include "platform/SystemError.h"
#include "storage/StorageMedia.h"
#include "tree/SessionFile.h"

namespace ornavel {

bool SessionOpened = false;

namespace {

constexpr const char* kFailedToOpen = "Failed to Open Recovery Session(.srs)";

void LogOpened(const SSession& session, const std::filesystem::path& path, ESessionEntry entry) {
  // A drive letter gets its root appended; a device or image path stands alone.
  const bool letterOnly = session.SourceName.empty() && session.Mode != 2;
  const std::string drive = session.SourceName.empty() ? session.DriveText : session.SourceName;
  const char* how = entry == ESessionEntry::Menu ? "is selected.\n" : "is opened successfully.\n";
  ActivityLog().Append("DRIVE " + drive + (letterOnly ? ":\\ " : " ") + how);
  ActivityLog().Append("Open Recovery Session File Path: ''" + path.string() +
                       "'' is opened successfully.\n");
}

bool ReopenSource(int mode, const std::string& source) {
  if (source.empty()) return false;  // a file of another system names only a drive letter
  if (mode == 0 || mode == 1) {
    std::unique_ptr<CLogicalDisk> reader = MakeReader(VolumeFileSystemName(source));
    if (!reader || reader->OpenVolume(source, mode) != 1) return false;
    // As in the scan: the quick scan cannot go without the layout, the advanced one can.
    if (reader->ReadBootSector() != 1 || (reader->LoadVolumeLayout() != 1 && mode == kModeQuick)) {
      reader->Close();
      return false;
    }
    // Handed over only once the boot sector has been read and the layout tried, so a failed
    // reopening leaves the current reader as it was.
    ReplaceCurrentReader(std::move(reader));
    return true;
  }
  // Mode 2 reads plain sectors. The stat comes first because its mode bits decide whether the path
  // is opened as a device or as an image file.
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) return false;
  auto disk = std::make_unique<CPhysicalDisk>();
  if (!disk->Open(source, S_ISBLK(st.st_mode) ? kSourceDevice : kSourceImageFile)) return false;
  ReplaceCurrentSource(std::move(disk));
  return true;
}

}  // namespace

bool SaveRecoverySession(const std::filesystem::path& path, int mode, const std::string& source,
                         IPrompter& prompter) {
  const ESessionWrite written = WriteSessionFile(path, FoundRoot, mode, source);
  if (written == ESessionWrite::Ok) return true;
  // Fetched straight after the write, before another system call can replace the last error.
  const uint32_t code = GetLastSystemError();
  std::string text;
  FormatSystemError(text, code);
  if (written == ESessionWrite::NotCreated)
    text = FormatText("Failed to save Partition scan information. Errorcode =%u", code);
  prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
  return false;
}

std::optional<SOpenedSession> OpenRecoverySession(const std::filesystem::path& path,
                                                  ESessionEntry entry, IPrompter& prompter,
                                                  bool reopenSource) {
  if (path.extension() != ".srs") {
    prompter.Show(entry == ESessionEntry::Menu
                      ? "This is an invalid Open Recovery Session(.srs) file"
                      : "Invalid Saved Recovery Session(.srs) File",
                  "Information", EIcon::Information, EButtons::Ok);
    return std::nullopt;
  }
  SSession session;
  switch (ReadSessionFile(path, session)) {
    case ESessionRead::Ok:
      break;
    case ESessionRead::NotSession:
      prompter.Show("Invalid save scan file", "Information", EIcon::Information, EButtons::Ok);
      return std::nullopt;
    case ESessionRead::Unreadable:
    case ESessionRead::Damaged:
      prompter.Show(kFailedToOpen, "Error", EIcon::Error, EButtons::Ok);
      return std::nullopt;
  }
  ReleaseSubtree(FoundRoot);
  FoundRoot = session.Root;
  LogOpened(session, path, entry);
  SessionOpened = true;
  // Without reopenSource the tree is kept and no source is touched.
  if (reopenSource && !ReopenSource(session.Mode, session.SourceName)) {
    prompter.Show("Drive not connected, please reconnect the same drive.", "Error", EIcon::Error,
                  EButtons::Ok);
    ReleaseSubtree(FoundRoot);
    // The next opening passes FoundRoot to ReleaseSubtree again, so it must not go on pointing at
    // released nodes.
    FoundRoot = nullptr;
    return std::nullopt;
  }
  return SOpenedSession{session.Mode, session.SourceName};
}

}  // namespace ornavel
