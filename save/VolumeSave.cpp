// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/VolumeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/NameText.h"
#include "platform/SystemError.h"
#include "save/ArchiveSave.h"
#include "save/NameConflicts.h"
#include "save/SafeName.h"
#include "save/SaveState.h"
#include "save/ZipArchive.h"
#include "storage/BlockReader.h"
#include "tree/ItemPieces.h"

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

// Bytes read from the volume at a time.
constexpr uint32_t kPieceReadBytes = 1 << 20;

}  // namespace

bool CopyVolumeItem(CLogicalDisk& reader, const CNode& node, IByteSink& sink, CRunGate& gate) {
  const CStorageMedia& volume = reader.Volume();
  const uint32_t ss = volume.BytesPerSector;
  const std::optional<std::vector<SItemStretch>> stretches =
      node.Pieces.empty() || !PiecesFit(node) ? std::nullopt : ItemStretches(node, ss);
  if (!stretches) return reader.CopyData(node, sink, gate);
  sink.Unread.Clear();
  std::vector<uint8_t> buffer(kPieceReadBytes);
  std::vector<uint32_t> unread;
  uint64_t written = 0;
  for (const SItemStretch& stretch : *stretches) {
    for (uint64_t done = 0; done < stretch.Bytes;) {
      if (!gate.Check()) return false;
      const uint64_t count = std::min<uint64_t>(kPieceReadBytes, stretch.Bytes - done);
      const uint64_t sector = (stretch.SourceByte + done) / ss;
      const auto sectors = static_cast<uint32_t>((count + ss - 1) / ss);
      if (sector >= volume.TotalSectors || sectors > volume.TotalSectors - sector) return false;
      unread.clear();
      if (!ReadSplittingFailures(volume, buffer.data(), sector, sectors, ECache::Use, &unread,
                                 &gate))
        return false;
      for (const uint32_t at : unread)
        if (uint64_t{at} * ss < count)
          sink.Unread.Add(written + uint64_t{at} * ss, std::min<uint64_t>(ss, count - at * ss));
      sink.Placed(volume.VolumeFirst() + sector * ss);
      sink.Write(buffer.data(), count);
      written += count;
      done += count;
    }
  }
  return sink.Unread.Empty();
}

CVolumeSave::CVolumeSave(CLogicalDisk& reader, const SSaveContext& context, CZipArchive* archive)
    : CVolumeSave([&reader](const CNode&) { return &reader; }, context, archive) {}

CVolumeSave::CVolumeSave(ItemReader readers, const SSaveContext& context, CZipArchive* archive)
    : Readers(std::move(readers)), Context(context), Archive(archive) {}

CVolumeSave::~CVolumeSave() = default;

void CVolumeSave::SkipLine(const CNode& node, uint32_t code) {
  Context.Log.Append(FormatText("%s file is skipped from saving. Error code #%d\n\n",
                                EscapedName(node.Name).c_str(), static_cast<int>(code)));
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

int CVolumeSave::CreateOutputEntry(const CNode& node, const COutputFolder& folder) {
  SSaveState& state = Context.State;
  CurrentItemName = CutToChars(MakeSafeName(node.Name), kMaxItemNameChars);
  bool renamedForLength = false;
  for (int attempt = 0;; ++attempt) {
    const std::string name = MakeSafeName(CurrentItemName);
    int err = 0;
    if (Archive) {
      // An archive save makes no folders, so a name meets its twin only in the archive.
      const std::string entry = ZipEntryName(Joined(FolderPath, name));
      if (node.IsFolder())
        err = ArchiveFolders.insert(entry).second ? 0 : EEXIST;
      else if (Archive->HasEntry(entry))
        err = EEXIST;
      else
        err = Output.CreateUnnamed(Archive->Folder());
    } else if (node.IsFolder()) {
      err = MadeFolder.MakeNew(folder, name);
    } else {
      err = Output.Create(folder, name);
    }
    if (err == 0) {
      Received = 0;
      Hash.Reset();
      Written.clear();
      NextPlace.reset();
      return 1;
    }
    const uint32_t code = SystemErrorFromErrno(err, node.IsFolder());
    const bool tooLong = IsPathTooLongCode(code);
    if (!tooLong && !IsNameExistsCode(code)) {
      std::string text;
      FormatSystemError(text, code);
      Context.Prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
      throw CSaveAbort{};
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
  const std::optional<uint64_t> place = std::exchange(NextPlace, std::nullopt);
  if (!Output.IsOpen() || length == 0) return;
  if (const int err = Output.Write(buffer, length)) {
    if (DestinationGone(err)) {
      SetLastSystemError(kErrorFileInvalid);
      NoteNotSaved(Context, OutputPath(), "the destination went away while it was written");
      throw CSaveAbort{};
    }
    if (IsDestinationFull(err)) {
      // Every further write would fail as well: end here. The file cut short is not kept.
      ShowSaveError(Context, err);
      NoteNotSaved(Context, OutputPath(),
                   std::string(std::strerror(err)) + "; nothing of it was kept");
      throw CSaveAbort{};
    }
    // Anything else is ignored; the copy goes on with the next chunk. What a failed write left
    // out is counted as not received.
    return;
  }
  if (Context.State.RecordFiles) {
    Hash.Update(buffer, length);
    AddWritten(Written, length, place ? &*place : nullptr);
  }
  Received += length;
}

bool CVolumeSave::CommitOutput(const CNode& node) {
  SetTimesFromDosDate(Output.Fd(), node.AccessedDate);
  if (Archive) return true;  // the archive reads the staged file; it is never named
  const int err = Output.Commit();
  if (err == 0) return true;
  NoteNotSaved(Context, OutputPath(),
               err == EEXIST ? "a file of its name appeared while it was written"
                             : std::string(std::strerror(err)));
  if (IsDestinationFull(err) || DestinationGone(err)) {
    ShowSaveError(Context, err);
    throw CSaveAbort{};
  }
  return false;
}

int CVolumeSave::SaveOne(const CNode& node, const COutputFolder& folder) {
  LastIncomplete = false;
  if (!CreateOutputEntry(node, folder)) return 0;
  // A copy that ends by an exception leaves no file: Output drops it.
  if (CLogicalDisk* reader = Readers(node)) CopyVolumeItem(*reader, node, *this, Context.Gate);
  if (node.Size > 0 && Received == Unread.Bytes()) {
    // The reader could copy nothing (its record no longer checks, its clusters cannot be read):
    // an empty file, or one of zeros, would pass for the item.
    Output.Discard();
    NoteNotSaved(Context, OutputPath(),
                 Context.Gate.KeepRunning ? "its data could not be read" : "the save was stopped");
    CurrentItemName.clear();
    return 0;
  }
  if (!CommitOutput(node)) {
    CurrentItemName.clear();
    return 0;
  }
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
  if (Context.State.RecordFiles) {
    Record = {Archive ? ZipEntryName(Joined(FolderPath, CurrentItemName)) : OutputPath(),
              node.Size,
              Received,
              why.empty(),
              FileRuns(Written, Unread),
              Hash.HexDigest()};
  }
  return 1;
}

void CVolumeSave::AddToArchive() {
  const bool added =
      Archive->AddFile(Output.Fd(), ZipEntryName(Joined(FolderPath, CurrentItemName)));
  Output.Discard();
  if (!added) {
    SSaveOutcome& outcome = Context.State.Outcome;
    if (LastIncomplete) --outcome.Incomplete;
    ++outcome.NotSaved;
    outcome.Notes.push_back(OutputPath() + ": not saved, " + Archive->ErrorText());
    ShowArchiveError(Context.Prompter, Archive->ErrorText());
    throw CSaveAbort{};
  }
}

void CVolumeSave::SaveChildren(const CNode& node, const COutputFolder& folder) {
  CRunGate& gate = Context.Gate;
  SSaveState& state = Context.State;
  for (const CNode* child = node.FirstChild; child && gate.Check(); child = child->Next) {
    if (!child->Checked) continue;
    if (child->IsFolder()) {
      if (!CreateOutputEntry(*child, folder)) continue;
      // Archived folders exist only as parts of their files' names.
      COutputFolder inner = std::move(MadeFolder);
      FolderPath.push_back(CurrentItemName);
      SaveChildren(*child, Archive ? folder : inner);
      FolderPath.pop_back();
      // The folder's own date last: every entry made in it moves its write time.
      if (inner.IsOpen()) SetTimesFromDosDate(inner.Fd(), child->AccessedDate);
      continue;
    }
    if (!SaveOne(*child, folder)) continue;
    if (Archive) AddToArchive();
    if (state.RecordFiles) state.Outcome.Files.push_back(std::move(Record));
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

int SaveToFolder(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                 const COutputFolder& folder) {
  return SaveToFolder([&reader](const CNode&) { return &reader; }, root, context, folder);
}

int SaveToArchive(CLogicalDisk& reader, const CNode* root, const SSaveContext& context,
                  const COutputFolder& destination, std::string& archiveName) {
  return SaveToArchive([&reader](const CNode&) { return &reader; }, root, context, destination,
                       archiveName);
}

int SaveToFolder(const ItemReader& readers, const CNode* root, const SSaveContext& context,
                 const COutputFolder& folder) {
  context.State.BytesSaved = 0;
  if (!folder.IsOpen() || !root) return 1;
  try {
    CVolumeSave save(readers, context);
    save.SaveChildren(*root, folder);
  } catch (const CSaveAbort&) {
    return 0;  // the items not yet written are simply not saved
  }
  return 1;
}

int SaveToArchive(const ItemReader& readers, const CNode* root, const SSaveContext& context,
                  const COutputFolder& destination, std::string& archiveName) {
  context.State.BytesSaved = 0;
  CZipArchive archive;
  if (!archive.Create(destination, archiveName, EReplace::NextFree)) {
    ShowArchiveError(context.Prompter, archive.ErrorText());
    archive.CloseAfterError();
    return 0;
  }
  int result = 1;
  bool reported = false;
  if (root) {
    CVolumeSave save(readers, context, &archive);
    try {
      save.SaveChildren(*root, archive.Folder());
    } catch (const CSaveAbort&) {
      result = 0;
      reported = true;
    }
  }
  const bool finished = FinishArchive(archive, context, reported);
  archiveName = archive.Name();
  return finished ? result : 0;
}

}  // namespace ornavel
