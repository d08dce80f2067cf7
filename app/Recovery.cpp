#include "app/Recovery.h"

#include "platform/SystemError.h"
#include "tree/Selection.h"
#include "tree/SessionFile.h"

namespace ornavel {
namespace {

constexpr const char* kFailedToOpen = "Failed to Open Recovery Session(.srs)";

void LogOpened(CActivityLog& log, const SSession& session, const std::filesystem::path& path,
               ESessionEntry entry) {
  // A drive letter gets its root appended; a device or image path stands alone.
  const bool letterOnly = session.SourceName.empty() && session.Mode != ERecoveryMode::Advanced;
  const std::string drive = session.SourceName.empty() ? session.DriveText : session.SourceName;
  const char* how = entry == ESessionEntry::Menu ? "is selected.\n" : "is opened successfully.\n";
  log.Append("DRIVE " + drive + (letterOnly ? ":\\ " : " ") + how);
  log.Append("Open Recovery Session File Path: ''" + path.string() +
             "'' is opened successfully.\n");
}

bool ReopenSource(CRecovery& recovery) {
  const std::string& source = recovery.SourceName;
  if (source.empty()) return false;  // a file of another system names only a drive letter
  if (ReadsFileSystem(recovery.Mode)) {
    std::unique_ptr<CLogicalDisk> reader = MakeReader(VolumeFileSystemName(source));
    if (!reader || reader->OpenVolume(source) != 1) return false;
    // As in the scan: Recover Deleted cannot go without the layout, Recover Formatted can.
    if (reader->ReadBootSector() != 1 ||
        (reader->LoadVolumeLayout() != 1 && recovery.Mode == ERecoveryMode::Deleted))
      return false;
    recovery.Reader = std::move(reader);
    return true;
  }
  auto disk = std::make_unique<CPhysicalDisk>();
  if (!disk->Open(source, SourceKindOf(source))) return false;
  recovery.Source = std::move(disk);
  return true;
}

}  // namespace

void CRecovery::RecountSelection() {
  Save.SetSelection(ornavel::RecountSelection(Tree.Root()));
}

bool SaveRecoverySession(const CRecovery& recovery, const std::string& sourceName,
                         const std::filesystem::path& path, IPrompter& prompter) {
  const ESessionWrite written =
      WriteSessionFile(path, recovery.Tree.Root(), recovery.Mode, sourceName);
  if (written == ESessionWrite::Ok) return true;
  const uint32_t code = GetLastSystemError();
  std::string text;
  FormatSystemError(text, code);
  if (written == ESessionWrite::NotCreated)
    text = FormatText("Failed to save Partition scan information. Errorcode =%u", code);
  prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
  return false;
}

bool OpenRecoverySession(CRecovery& recovery, const std::filesystem::path& path,
                         ESessionEntry entry, IPrompter& prompter, bool reopenSource) {
  if (path.extension() != ".srs") {
    prompter.Show(entry == ESessionEntry::Menu
                      ? "This is an invalid Open Recovery Session(.srs) file"
                      : "Invalid Saved Recovery Session(.srs) File",
                  "Information", EIcon::Information, EButtons::Ok);
    return false;
  }
  SSession session;
  switch (ReadSessionFile(path, session)) {
    case ESessionRead::Ok:
      break;
    case ESessionRead::NotSession:
      prompter.Show("Invalid save scan file", "Information", EIcon::Information, EButtons::Ok);
      return false;
    case ESessionRead::Unreadable:
    case ESessionRead::Damaged:
      prompter.Show(kFailedToOpen, "Error", EIcon::Error, EButtons::Ok);
      return false;
  }
  recovery.Tree.Reset(session.Root);
  recovery.Mode =
      ModeFromSessionCode(static_cast<uint32_t>(session.Mode)).value_or(ERecoveryMode::Advanced);
  recovery.SourceName = session.SourceName;
  recovery.Source.reset();
  recovery.Reader.reset();
  LogOpened(recovery.Log, session, path, entry);
  recovery.FromSession = true;
  if (reopenSource && !ReopenSource(recovery)) {
    prompter.Show("Drive not connected, please reconnect the same drive.", "Error", EIcon::Error,
                  EButtons::Ok);
    recovery.Tree.Reset();
    return false;
  }
  return true;
}

}  // namespace ornavel
