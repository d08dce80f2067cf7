#include "save/SaveState.h"

#include <cstdio>

#include "log/ActivityLog.h"
#include "platform/ByteSize.h"

namespace ornavel {

SSaveState& SaveState() {
  static SSaveState state;
  return state;
}

std::string SaveFolderName(const std::tm& now) {
  char name[32];
  std::snprintf(name, sizeof name, "Ornavel %02u.%02u.%02u", static_cast<unsigned>(now.tm_hour),
                static_cast<unsigned>(now.tm_min), static_cast<unsigned>(now.tm_sec));
  return name;
}

void LogSelection() {
  const SSaveState& state = SaveState();
  char line[96];
  std::snprintf(line, sizeof line, "Selected Folder(s)      : [%u]\n", state.FoldersSelected);
  ActivityLog().Append(line);
  std::snprintf(line, sizeof line, "Selected File(s)      : [%u]\n", state.FilesSelected);
  ActivityLog().Append(line);
  std::snprintf(line, sizeof line, "Selected Data      : [%s]\n",
                FormatByteSize(state.BytesSelected).c_str());
  ActivityLog().Append(line);
}

int SavePercent(uint64_t bytesSaved, uint64_t bytesSelected) {
  if (bytesSelected == 0) return 0;
  return static_cast<int>(static_cast<double>(bytesSaved) / static_cast<double>(bytesSelected) *
                          100.0);
}

}  // namespace ornavel
