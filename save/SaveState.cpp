// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/SaveState.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "log/ActivityLog.h"
#include "platform/ByteSize.h"
#include "platform/NameText.h"
#include "platform/SystemError.h"

namespace ornavel {

// Fields are padded to two digits: 9:05:07 gives "Ornavel 09.05.07". Without a date, the same time
// on another day gives the same name.
std::string SaveFolderName(const std::tm& now) {
  return FormatText("Ornavel %02d.%02d.%02d", now.tm_hour, now.tm_min, now.tm_sec);
}

std::string SaveArchiveName(const std::tm& now) {
  return SaveFolderName(now) + ".zip";
}

// EDQUOT is a disk quota running out, which fails writes even while the disk has free space.
bool IsDestinationFull(int err) {
  return err == ENOSPC || err == EDQUOT;
}

void ShowSaveError(const SSaveContext& context, int err) {
  // The raw errno is kept; only the box gets the text of the translated code.
  context.State.Outcome.EndError = err;
  std::string text;
  FormatSystemError(text, SystemErrorFromErrno(err));
  context.Prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
}

SRunOutcome SSaveOutcome::RunOutcome() const {
  SRunOutcome outcome;
  // Picks the wording by number: 1 gives "1 file is", 3 gives "3 files are".
  const auto count = [](uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (Incomplete > 0)
    outcome.Add(EOutcome::Incomplete, count(Incomplete, "file is", "files are") +
                                          " incomplete (zeros where the source gave no bytes)");
  if (NotSaved > 0)
    outcome.Add(EOutcome::Incomplete, count(NotSaved, "item", "items") + " could not be saved");
  if (Skipped > 0)
    outcome.Add(EOutcome::Incomplete,
                count(Skipped, "item was", "items were") + " skipped (name taken or too long)");
  return outcome;
}

void NoteIncomplete(const SSaveContext& context, const std::string& name, const std::string& why) {
  // CVolumeSave::AddToArchive takes this count back when the staged file cannot be added, so the
  // item then counts only as not saved.
  ++context.State.Outcome.Incomplete;
  context.State.Outcome.Notes.push_back(name + ": incomplete, " + why);
  context.Log.Append(
      FormatText("%s is incomplete: %s\n", EscapedName(name).c_str(), EscapedName(why).c_str()));
}

void NoteNotSaved(const SSaveContext& context, const std::string& name, const std::string& why) {
  ++context.State.Outcome.NotSaved;
  context.State.Outcome.Notes.push_back(name + ": not saved, " + why);
  context.Log.Append(
      FormatText("%s is not saved: %s\n", EscapedName(name).c_str(), EscapedName(why).c_str()));
}

std::optional<uint64_t> FreeBytes(const std::filesystem::path& folder) {
  struct statvfs vfs {};
  if (statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes and leaves out those reserved for root: 1,000 blocks
  // of 4,096 give 4,096,000. Widening first keeps the product from overflowing where the fields
  // are 32 bits wide.
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// An empty selection fits even where the free space is unknown, as 0 >= 0.
bool SelectionFits(const std::filesystem::path& folder, uint64_t bytesSelected) {
  // A destination whose free space cannot be told counts as having none.
  return FreeBytes(folder).value_or(0) >= bytesSelected;
}

void LogSelection(const SSaveState& state, CActivityLog& log) {
  log.Append(FormatText("Selected Folder(s)      : [%u]\n", state.FoldersSelected));
  log.Append(FormatText("Selected File(s)      : [%u]\n", state.FilesSelected));
  log.Append(
      FormatText("Selected Data      : [%s]\n", FormatByteSize(state.BytesSelected).c_str()));
}

int SavePercent(uint64_t bytesSaved, uint64_t bytesSelected) {
  // With nothing selected the share below would divide by zero.
  if (bytesSelected == 0) return 0;
  // Dividing as doubles keeps the fraction and avoids the overflow that multiplying by 100 first
  // could cause: 199 of 200 bytes is 99.5, cut to 99.
  return static_cast<int>(static_cast<double>(bytesSaved) / static_cast<double>(bytesSelected) *
                          100.0);
}

}  // namespace ornavel
