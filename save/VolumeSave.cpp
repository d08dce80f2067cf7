#include "save/VolumeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/SystemError.h"
#include "save/ArchiveSave.h"
#include "save/NameConflicts.h"
#include "save/SafeName.h"
#include "save/SaveState.h"
#include "save/ZipArchive.h"

namespace ornavel {
namespace {

// Renames of one item, automatic or typed, before it is given up.
constexpr int kMaxAttempts = 64;

// A DOS date at 00:00 local time; nullopt for a date that names no day.
bool DosDateToTime(uint16_t date, timespec& out) {
  const int day = date & 31;
  const int month = (date >> 5) & 15;
  if (day == 0 || month == 0 || month > 12) return false;
  std::tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return false;
  out = {seconds, 0};
  return true;
}

// Sets an open file's or folder's access and write times from a DOS date (Linux keeps no
// settable creation time); a date that names no day leaves them as they are.
void SetTimesFromDosDate(int fd, uint16_t date) {
  timespec when{};
  if (!DosDateToTime(date, when)) return;
  const timespec times[2] = {when, when};
  futimens(fd, times);
}

std::vector<std::string> Joined(std::vector<std::string> folders, const std::string& name) {
  folders.push_back(name);
  return folders;
}

// The destination's device vanished or was replaced under the open file.
bool DestinationGone(int err) {
  return err == EIO || err == ENODEV || err == ENXIO || err == ESTALE;
}

}  // namespace

CVolumeSave::CVolumeSave(CLogicalDisk& reader, const SSaveContext& context, bool overwrite,
                         CZipArchive* archive)
    : Reader(reader), Context(context), Overwrite(overwrite), Archive(archive) {}

CVolumeSave::~CVolumeSave() {
  CloseOutput(nullptr);
}

void CVolumeSave::SkipLine(const CNode& node, uint32_t code) {
  Context.Log.Append(FormatText("%s file is skipped from saving. Error code #%d\n\n",
                                node.Name.c_str(), static_cast<int>(code)));
  SSaveOutcome& outcome = Context.State.Outcome;
  ++outcome.Skipped;
  std::string reason;
  FormatSystemError(reason, code);
  outcome.Notes.push_back(OutputPath() + ": skipped, " + reason);
}

std::string CVolumeSave::OutputPath() const {
  std::string path;
  for (const std::string& folder : FolderPath)
    path += folder + "/";
  return path + CurrentItemName;
}

int CVolumeSave::CreateOutputEntry(const CNode& node, int folderFd) {
  SSaveState& state = Context.State;
  CurrentItemName = CutToChars(MakeSafeName(node.Name), kMaxItemNameChars);
  bool renamedForLength = false;
  for (int attempt = 0;; ++attempt) {
    const std::string name = MakeSafeName(CurrentItemName);
    if (node.IsFolder()) {
      if (mkdirat(folderFd, name.c_str(), 0755) == 0) return 1;
    } else if (Archive && Archive->HasEntry(ZipEntryName(Joined(FolderPath, name)))) {
      // Staged files are deleted once archived, so a name meets its twin only in the archive.
      errno = EEXIST;
    } else {
      const int flags =
          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (Overwrite ? O_TRUNC : O_EXCL);
      Output = openat(folderFd, name.c_str(), flags, 0644);
      if (Output >= 0) {
        Received = 0;
        return 1;
      }
    }
    const uint32_t code = SystemErrorFromErrno(errno, node.IsFolder());
    const bool tooLong = IsPathTooLongCode(code);
    if (!tooLong && !IsNameExistsCode(code)) {
      std::string text;
      FormatSystemError(text, code);
      Context.Prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
      throw CSaveAbort{};
    }
    if (tooLong && Overwrite) {
      Context.Prompter.Show("Filename/Filepath too long to preview", "Error", EIcon::Error,
                            EButtons::Ok);
      return 0;
    }
    if (attempt >= kMaxAttempts) {
      SkipLine(node, code);
      return 0;
    }
    if (!state.RenameAll && !(tooLong ? state.SkipAllTooLong : state.SkipAllExisting)) {
      const SNameAnswer answer = Context.Prompter.AskNewName(
          {CInputName::kCaption, CInputName::LabelFor(code), CurrentItemName, code});
      switch (answer.Choice) {
        case ENameChoice::Rename:
          if (CInputName::CanRename(answer.NewName)) {
            CurrentItemName = CInputName::RenamedTo(answer.NewName, CurrentItemName);
            renamedForLength = false;
            continue;
          }
          break;
        case ENameChoice::SkipAll:
          (tooLong ? state.SkipAllTooLong : state.SkipAllExisting) = 1;
          break;
        case ENameChoice::RenameAll:
          state.RenameAll = 1;
          continue;  // fails again, then renames automatically
        case ENameChoice::Skip:
          break;
      }
    }
    if (!state.RenameAll) {
      SkipLine(node, code);
      return 0;
    }
    std::string renamed;
    if (tooLong) {
      // A second too-long failure after an automatic rename, or a rename that changes nothing,
      // would only repeat: the folder path itself is too long.
      renamed = RenameTooLong(CurrentItemName, node.FsId);
      if (renamedForLength || renamed == CurrentItemName) {
        SkipLine(node, code);
        return 0;
      }
      renamedForLength = true;
    } else {
      renamed = RenameExisting(CurrentItemName, node.FsId);
      renamedForLength = false;
    }
    CurrentItemName = renamed;
  }
}

void CVolumeSave::WriteOut(const uint8_t* buffer, size_t length) {
  while (length > 0 && Output >= 0) {
    const ssize_t n = write(Output, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && DestinationGone(errno)) {
        SetLastSystemError(kErrorFileInvalid);
        throw CSaveAbort{};
      }
      if (n < 0 && IsDestinationFull(errno)) {
        // Every further write would fail as well: end here, keeping what was written.
        ShowSaveError(Context.Prompter, errno);
        throw CSaveAbort{};
      }
      return;  // anything else is ignored; the copy goes on with the next chunk
    }
    buffer += n;
    length -= static_cast<size_t>(n);
    Received += static_cast<uint64_t>(n);
  }
}

void CVolumeSave::CloseOutput(const CNode* timesFrom) {
  if (Output < 0) return;
  if (timesFrom) SetTimesFromDosDate(Output, timesFrom->AccessedDate);
  close(Output);
  Output = -1;
}

int CVolumeSave::SaveOne(const CNode& node, int folderFd) {
  LastIncomplete = false;
  if (!CreateOutputEntry(node, folderFd)) return 0;
  try {
    Reader.CopyData(node, *this, Context.Gate);
  } catch (...) {
    CloseOutput(nullptr);
    throw;
  }
  if (node.Size > 0 && Received == Unread.Bytes()) {
    // The reader could copy nothing (its record no longer checks, its clusters cannot be read):
    // an empty file, or one of zeros, would pass for the item.
    CloseOutput(nullptr);
    unlinkat(folderFd, MakeSafeName(CurrentItemName).c_str(), 0);
    NoteNotSaved(Context, OutputPath(),
                 Context.Gate.KeepRunning ? "its data could not be read" : "the save was stopped");
    CurrentItemName.clear();
    return 0;
  }
  CloseOutput(&node);
  std::string why;
  if (!Unread.Empty()) why = Unread.Describe() + " could not be read and are zeros in the file";
  if (Received < node.Size)
    why += (why.empty() ? "" : "; ") + std::to_string(Received) + " of its " +
           std::to_string(node.Size) + " bytes could be copied" +
           (Context.Gate.KeepRunning ? "" : " before the save was stopped");
  if (!why.empty()) {
    LastIncomplete = true;
    NoteIncomplete(Context, OutputPath(), why);
  }
  return 1;
}

void CVolumeSave::AddToArchive(int folderFd) {
  const std::string staged = MakeSafeName(CurrentItemName);
  const bool added =
      Archive->AddFile(folderFd, staged, ZipEntryName(Joined(FolderPath, CurrentItemName)));
  unlinkat(folderFd, staged.c_str(), 0);
  if (!added) {
    SSaveOutcome& outcome = Context.State.Outcome;
    if (LastIncomplete) --outcome.Incomplete;
    ++outcome.NotSaved;
    outcome.Notes.push_back(OutputPath() + ": not saved, " + Archive->ErrorText());
    ShowArchiveError(Context.Prompter, Archive->ErrorText());
    throw CSaveAbort{};
  }
}

void CVolumeSave::SaveChildren(const CNode& folder, int folderFd) {
  CRunGate& gate = Context.Gate;
  SSaveState& state = Context.State;
  for (const CNode* child = folder.FirstChild; child && gate.Check(); child = child->Next) {
    if (!child->Checked) continue;
    if (child->IsFolder()) {
      if (!CreateOutputEntry(*child, folderFd)) continue;
      if (Archive) {
        std::vector<std::string> path = FolderPath;
        path.push_back(CurrentItemName);
        StagedFolders.push_back(ZipEntryName(path));
      }
      // Staged folders go into the archive only as parts of their files' names.
      if (!child->FirstChild && Archive) continue;
      const int inner = openat(folderFd, MakeSafeName(CurrentItemName).c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A folder that cannot be entered gets its children written beside it.
      if (inner < 0) {
        if (child->FirstChild) SaveChildren(*child, folderFd);
        continue;
      }
      FolderPath.push_back(CurrentItemName);
      try {
        SaveChildren(*child, inner);
      } catch (...) {
        close(inner);
        throw;
      }
      FolderPath.pop_back();
      // The folder's own date last: every entry made in it moves its write time.
      if (!Archive) SetTimesFromDosDate(inner, child->AccessedDate);
      close(inner);
      continue;
    }
    if (!SaveOne(*child, folderFd)) continue;
    if (Archive) AddToArchive(folderFd);
    if (!LastIncomplete) ++state.Outcome.Written;
    SavedBytes += child->Size;
    state.BytesSaved = SavedBytes;
    if (Context.Page) {
      Context.Page->Send(SSaveProgress{SavedBytes});
      Context.Page->Send(SSaveCount{++SavedCount});
    }
    CurrentItemName.clear();
  }
}

void DeleteStagedTree(int stagingFd, const std::vector<std::string>& stagedFolders) {
  // Inner folders were created after the folders that hold them.
  for (auto folder = stagedFolders.rbegin(); folder != stagedFolders.rend(); ++folder)
    unlinkat(stagingFd, folder->c_str(), AT_REMOVEDIR);
}

int SaveToFolder(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                 const std::filesystem::path& folder) {
  context.State.BytesSaved = 0;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !root) {
    if (fd >= 0) close(fd);
    return 1;
  }
  int result = 1;
  try {
    CVolumeSave save(reader, context, false);
    save.SaveChildren(*root, fd);
  } catch (const CSaveAbort&) {
    result = 0;  // the items not yet written are simply not saved
  }
  close(fd);
  return result;
}

int SaveToArchive(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                  const std::filesystem::path& archivePath) {
  context.State.BytesSaved = 0;
  CZipArchive archive;
  if (!archive.Create(archivePath)) {
    ShowArchiveError(context.Prompter, archive.ErrorText());
    archive.CloseAfterError();
    return 0;
  }
  int result = 1;
  bool reported = false;
  {
    CStagingFolder staging(archivePath);
    const int fd = open(staging.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ShowSaveError(context.Prompter, errno);
      result = 0;
      reported = true;
    } else if (root) {
      CVolumeSave save(reader, context, false, &archive);
      try {
        save.SaveChildren(*root, fd);
      } catch (const CSaveAbort&) {
        result = 0;
        reported = true;
      }
      DeleteStagedTree(fd, save.StagedFolders);
    }
    if (fd >= 0) close(fd);
  }
  return FinishArchive(archive, context, reported) ? result : 0;
}

int ExtractItem(CLogicalDisk& reader, const CNode* node, IPrompter& prompter, CActivityLog& log,
                const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !node) {
    if (fd >= 0) close(fd);
    return 0;
  }
  // A preview is a save of its own: its own state and a gate that lets it run.
  SSaveState state;
  CRunGate gate;
  gate.KeepRunning = 1;
  int result = 0;
  try {
    CVolumeSave save(reader, {state, gate, nullptr, prompter, log}, true);
    result = save.SaveOne(*node, fd);
  } catch (const CSaveAbort&) {
    result = 0;
  }
  close(fd);
  return result;
}

}  // namespace ornavel
