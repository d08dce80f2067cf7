#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/RecoverySession.h"
#include "app/ScanRun.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompter.h"
#include "fs/LogicalDisk.h"
#include "platform/ByteSize.h"
#include "platform/SameDrive.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tree/Selection.h"

namespace ornavel {
namespace fs = std::filesystem;
namespace {

const char* ModeName(int mode) {
  return mode == kModeQuick ? "deleted" : mode == kModeAdvanced ? "formatted" : "advanced";
}

void ReleaseSession() {
  ReleaseSubtree(FoundRoot);
  FoundRoot = nullptr;
  ReplaceCurrentReader();
  ReplaceCurrentSource();
}

int ShowSession(const fs::path& file, CTerminalPrompter& prompter) {
  // Only the tree is shown: the source need not be connected.
  const auto opened = OpenRecoverySession(file, ESessionEntry::CommandLine, prompter, false);
  if (!opened) return 1;
  const STreeTotals totals = CountTotals(FoundRoot);
  std::printf("Session of a --mode %s scan of %s: %u files (%s) in %u folders\n",
              ModeName(opened->Mode), opened->Source.empty() ? "?" : opened->Source.c_str(),
              totals.Files, FormatByteSize(totals.Bytes).c_str(), totals.Folders);
  PrintFoundTree(opened->Mode, opened->Source);
  ReleaseSession();
  return 0;
}

int RecoverSession(const fs::path& file, const SRecoverOptions& options,
                   CTerminalPrompter& prompter) {
  if (options.Output.empty()) return Fail("--output DIR is required");
  const auto opened = OpenRecoverySession(file, ESessionEntry::CommandLine, prompter);
  if (!opened) return 1;
  std::error_code ec;
  fs::create_directories(options.Output, ec);
  if (ec || !fs::is_directory(options.Output)) {
    ReleaseSession();
    return Fail("cannot use output folder " + options.Output + ": " + ec.message());
  }
  if (IsOnSourceDrive(options.Output, opened->Source)) {
    ReleaseSession();
    return Fail("the output folder " + options.Output +
                " is on the drive being recovered; choose a folder on another drive");
  }
  // The items checked when the session was saved; all of them when none was.
  RecountSelection(FoundRoot);
  if (SaveState().FilesSelected == 0) SetChecked(FoundRoot, true);
  const bool volume = opened->Mode == kModeQuick || opened->Mode == kModeAdvanced;
  SaveFoundItems(options.Output, options.Compress, options.OnConflict, prompter,
                 volume ? CurrentReader.get() : nullptr);
  ReleaseSession();
  return 0;
}

}  // namespace

int RunSessionCommand(const std::vector<std::string>& arguments, const SRecoverOptions& options,
                      CTerminalPrompter& prompter) {
  if (arguments.size() != 2)
    return Fail("use: session show FILE | session recover FILE --output DIR");
  if (arguments[0] == "show") return ShowSession(arguments[1], prompter);
  if (arguments[0] == "recover") return RecoverSession(arguments[1], options, prompter);
  return Fail("unknown session action \"" + arguments[0] + "\"; use show or recover");
}

}  // namespace ornavel
