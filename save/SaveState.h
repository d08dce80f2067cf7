// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save state the wizard's pages share, and what one save works with.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log/ActivityLog.h"
#include "platform/Dialogs.h"
#include "platform/RunGate.h"
#include "platform/RunOutcome.h"
#include "save/SavedFiles.h"
#include "tree/Selection.h"

namespace ornavel {

class CStorageMedia;

inline constexpr uint32_t kChunkBytes = 2'097'152;  // carved items are copied in 2 MiB chunks

// How one save went, item by item: written only by the save's worker, read once it has ended.
struct SSaveOutcome {
  uint64_t Written = 0;     // files holding all of their item's bytes
  uint64_t Incomplete = 0;  // files written with zeros (or cut short) where bytes could not be had
  uint64_t NotSaved = 0;    // items that could not be written at all; nothing was left for them
  uint64_t Skipped = 0;     // name conflicts answered with skip
  int EndError = 0;         // the write error (errno) that ended the save early, if one did
  // One line per item that is not in the output whole: its name and why.
  std::vector<std::string> Notes;
  // With the state's RecordFiles: every file in the output, in the order written.
  std::vector<SSavedFile> Files;

  uint64_t FilesWritten() const { return Written + Incomplete; }
  bool AllWritten() const { return Incomplete == 0 && NotSaved == 0 && Skipped == 0; }
  // Whole only when every item is in the output whole; a reason for each kind of loss.
  SRunOutcome RunOutcome() const;
};

struct SSaveState {
  std::string DestinationPath;  // the chosen folder
  bool CompressOutput = false;
  // Record each file written in Outcome.Files (for a report); a carved item's bytes then pass
  // through the save to be hashed rather than being copied inside the kernel.
  bool RecordFiles = false;
  uint64_t BytesSelected = 0;
  uint32_t FoldersSelected = 0;
  uint32_t FilesSelected = 0;
  std::atomic<uint64_t> BytesSaved{0};
  int RenameAll = 0;
  int SkipAllExisting = 0;
  int SkipAllTooLong = 0;
  SSaveOutcome Outcome;

  void SetSelection(const STreeTotals& selected) {
    FoldersSelected = selected.Folders;
    FilesSelected = selected.Files;
    BytesSelected = selected.Bytes;
  }
};

// What one save works with besides its items.
struct SSaveContext {
  SSaveState& State;
  CRunGate& Gate;
  IMessageSink* Page;  // none for a preview
  IPrompter& Prompter;
  CActivityLog& Log;
  // When a carved item was taken by its camera, as that clock read it, in seconds since
  // 1970-01-01 00:00 (0: not known): its file takes that time. None: files keep the save's time.
  std::function<int64_t(const CStorageMedia&, const CNode&)> TakenAt = {};
};

// "Ornavel HH.MM.SS", the folder a save creates in the destination.
std::string SaveFolderName(const std::tm& now);

// "Ornavel HH.MM.SS.zip", the archive a compressed save creates in the destination.
std::string SaveArchiveName(const std::tm& now);

// A write or create failed because the destination (or the staging folder) is full.
bool IsDestinationFull(int err);
// Tells the user why the save ends (the system's text for err in an "Error" box) and keeps err
// as the one that ended it.
void ShowSaveError(const SSaveContext& context, int err);

// Records an item that is not in the output whole, in the outcome and as a log line.
void NoteIncomplete(const SSaveContext& context, const std::string& name, const std::string& why);
void NoteNotSaved(const SSaveContext& context, const std::string& name, const std::string& why);

// The destination's free bytes (statvfs, as an unprivileged user may use them); nullopt when they
// cannot be told. The check a save makes before it writes anything: the selection must fit
// ("equal is enough").
std::optional<uint64_t> FreeBytes(const std::filesystem::path& folder);
bool SelectionFits(const std::filesystem::path& folder, uint64_t bytesSelected);
inline constexpr const char* kNotEnoughSpace =
    "Selected destination drive does not have enough free disk space";

// The three "Selected ..." lines the destination and save pages write.
void LogSelection(const SSaveState& state, CActivityLog& log);

// BytesSaved as a share of BytesSelected, truncated.
int SavePercent(uint64_t bytesSaved, uint64_t bytesSelected);

}  // namespace ornavel
