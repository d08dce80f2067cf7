#pragma once
// The save state the wizard's pages share, and what one save works with.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "log/ActivityLog.h"
#include "platform/Dialogs.h"
#include "platform/RunGate.h"
#include "tree/Selection.h"

namespace ornavel {

inline constexpr uint32_t kChunkBytes = 2'097'152;  // carved items are copied in 2 MiB chunks

struct SSaveState {
  std::string DestinationPath;  // the chosen folder
  bool CompressOutput = false;
  uint64_t BytesSelected = 0;
  uint32_t FoldersSelected = 0;
  uint32_t FilesSelected = 0;
  std::atomic<uint64_t> BytesSaved{0};
  int RenameAll = 0;
  int SkipAllExisting = 0;
  int SkipAllTooLong = 0;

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
};

// "Ornavel HH.MM.SS", the folder a save creates in the destination.
std::string SaveFolderName(const std::tm& now);

// "Ornavel HH.MM.SS.zip", the archive a compressed save creates in the destination.
std::string SaveArchiveName(const std::tm& now);

// A write or create failed because the destination (or the staging folder) is full.
bool IsDestinationFull(int err);
// Tells the user why the save ends: the system's text for err in an "Error" box.
void ShowSaveError(IPrompter& prompter, int err);

// The three "Selected ..." lines the destination and save pages write.
void LogSelection(const SSaveState& state, CActivityLog& log);

// BytesSaved as a share of BytesSelected, truncated.
int SavePercent(uint64_t bytesSaved, uint64_t bytesSelected);

}  // namespace ornavel
