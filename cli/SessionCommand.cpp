// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Recovery.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompter.h"
#include "fs/LogicalDisk.h"
#include "platform/ByteSize.h"
#include "tree/Selection.h"

namespace ornavel {
namespace fs = std::filesystem;
namespace {

const char* ModeName(ERecoveryMode mode) {
  switch (mode) {
    case ERecoveryMode::Deleted:
      return "deleted";
    case ERecoveryMode::Formatted:
      return "formatted";
    case ERecoveryMode::Advanced:
      break;
  }
  return "advanced";
}

int ShowSession(const fs::path& file, const SRecoverOptions& options, CTerminalPrompter& prompter,
                CActivityLog& log) {
  CRecovery recovery(log);
  // Only the tree is shown: the source need not be connected.
  if (!OpenRecoverySession(recovery, file, ESessionEntry::CommandLine, prompter, false)) return 1;
  const STreeTotals totals = CountTotals(recovery.Tree.Root());
  const std::string& source = recovery.SourceName;
  // JSON Lines hold the items only; the summary goes with the messages then.
  std::fprintf(options.Format == EFormat::Json ? stderr : stdout,
               "Session of a --mode %s scan of %s: %u files (%s) in %u folders\n",
               ModeName(recovery.Mode), source.empty() ? "?" : EscapedName(source).c_str(),
               totals.Files, FormatByteSize(totals.Bytes).c_str(), totals.Folders);
  PrintFoundTree(recovery, options.Filter, options.Format);
  return 0;
}

int RecoverSession(const fs::path& file, const SRecoverOptions& options,
                   CTerminalPrompter& prompter, CActivityLog& log) {
  if (options.Output.empty()) return Fail("--output DIR is required");
  CRecovery recovery(log);
  const SSourceCheck check{options.ForceSource ? ESourceMismatch::Accept : ESourceMismatch::Refuse,
                           "To recover from it anyway, run again with --force-source."};
  if (!OpenRecoverySession(recovery, file, ESessionEntry::CommandLine, prompter, true, check))
    return 1;
  if (auto refused = CheckReportPath(options.Report, recovery.SourceName)) return *refused;
  if (auto refused = PrepareOutputFolder(options.Output, recovery.SourceName)) return *refused;
  // The items checked when the session was saved; all of them when none was.
  recovery.RecountSelection();
  if (recovery.Save.FilesSelected == 0) SetChecked(recovery.Tree.Root(), true);
  return SaveFoundItems(recovery, options.Output, options.Compress, options.OnConflict,
                        options.Filter, options.Report, prompter);
}

}  // namespace

int RunSessionCommand(const std::vector<std::string>& arguments, const SRecoverOptions& options,
                      CTerminalPrompter& prompter, CActivityLog& log) {
  // The command line has been checked: "show FILE" or "recover FILE".
  if (arguments[0] == "show") return ShowSession(arguments[1], options, prompter, log);
  return RecoverSession(arguments[1], options, prompter, log);
}

}  // namespace ornavel
