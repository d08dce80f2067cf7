#include "save/SaveState.h"

#include <cerrno>

#include "log/ActivityLog.h"
#include "platform/ByteSize.h"
#include "platform/SystemError.h"

namespace ornavel {

std::string SaveFolderName(const std::tm& now) {
  return FormatText("Ornavel %02d.%02d.%02d", now.tm_hour, now.tm_min, now.tm_sec);
}

std::string SaveArchiveName(const std::tm& now) {
  return SaveFolderName(now) + ".zip";
}

bool IsDestinationFull(int err) {
  return err == ENOSPC || err == EDQUOT;
}

void ShowSaveError(IPrompter& prompter, int err) {
  std::string text;
  FormatSystemError(text, SystemErrorFromErrno(err));
  prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
}

void LogSelection(const SSaveState& state, CActivityLog& log) {
  log.Append(FormatText("Selected Folder(s)      : [%u]\n", state.FoldersSelected));
  log.Append(FormatText("Selected File(s)      : [%u]\n", state.FilesSelected));
  log.Append(
      FormatText("Selected Data      : [%s]\n", FormatByteSize(state.BytesSelected).c_str()));
}

int SavePercent(uint64_t bytesSaved, uint64_t bytesSelected) {
  if (bytesSelected == 0) return 0;
  return static_cast<int>(static_cast<double>(bytesSaved) / static_cast<double>(bytesSelected) *
                          100.0);
}

}  // namespace ornavel
