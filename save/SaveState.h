#pragma once
// The save state the wizard's pages share.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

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
};

SSaveState& SaveState();

// "Ornavel HH.MM.SS", the folder a save creates in the destination.
std::string SaveFolderName(const std::tm& now);

// The three "Selected ..." lines the destination and save pages write.
void LogSelection();

// BytesSaved as a share of BytesSelected, truncated.
int SavePercent(uint64_t bytesSaved, uint64_t bytesSelected);

}  // namespace ornavel
