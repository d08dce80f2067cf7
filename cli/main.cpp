// SPDX-License-Identifier: GPL-3.0-or-later
// ornavel-cli: the recovery wizard's flow for a terminal and for scripts.

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ScanRun.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/StopSignals.h"
#include "cli/TerminalPrompter.h"
#include "log/ActivityLog.h"
#include "platform/SourceGuard.h"
#include "tree/SessionFile.h"

namespace {

void LogProgramLine(ornavel::CActivityLog& log, std::string_view title) {
  const std::string stars = std::string(120, '*') + "\n";
  log.Append(stars);
  log.Append(std::string(36, ' ') + std::string(title) + "\n");
  log.Append(stars);
}

ornavel::ERecoveryMode ModeFromName(std::string_view name) {
  if (name == "deleted") return ornavel::ERecoveryMode::Deleted;
  if (name == "formatted") return ornavel::ERecoveryMode::Formatted;
  return ornavel::ERecoveryMode::Advanced;
}

// The source a command reads, which a log the user names must keep off: a session's is in its
// file.
std::string CommandSource(const std::string& command, const ornavel::SRecoverOptions& options,
                          const std::vector<std::string>& positional) {
  if (command == "recover") return options.Source;
  if (command == "image" && positional.size() >= 2) return positional[1];
  if (command == "session" && positional.size() == 2) {
    ornavel::SSession session;
    if (ornavel::ReadSessionFile(positional[1], session) != ornavel::ESessionRead::Ok) return {};
    const ornavel::CFoundTree tree(session.Root);
    return session.SourceName;
  }
  return {};
}

// Opens the log at the path the user named once the source guard allows it; the exit status
// when it cannot be used.
std::optional<int> UseNamedLog(ornavel::CActivityLog& log, const std::string& path,
                               const std::string& source) {
  if (path.empty()) return std::nullopt;  // an empty name keeps no log
  if (const std::string refusal = ornavel::CSourceGuard(source).Refusal(path, "The log file");
      !refusal.empty()) {
    ornavel::Fail(refusal);
    return 2;
  }
  const int err = log.SetPath(path);
  if (err == 0) return std::nullopt;
  // ENXIO: a FIFO no one reads.
  const char* why = err == ELOOP                    ? "it or its folder is a link"
                    : err == EINVAL || err == ENXIO ? "it is not a regular file"
                    : err == EPERM                  ? "it belongs to another user"
                    : err == ENOENT                 ? "its folder does not exist"
                                                    : std::strerror(err);
  ornavel::Fail("cannot write the log file " + path + ": " + why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The user's language for dates and names of days (the image file's weekday); numbers stay
  // as machines read them.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const ornavel::SParsed parsed = ornavel::ParseCommandLine(argc, argv);
  if (!parsed.Line) {
    const std::string& command = parsed.Command;
    std::fprintf(stderr, "ornavel-cli: %s\nTry \"ornavel-cli %s--help\".\n",
                 ornavel::EscapedText(parsed.Error).c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return ornavel::kExitUsage;
  }
  const ornavel::SCommandLine& line = *parsed.Line;
  if (line.Version) {
    std::printf("ornavel-cli %s\n", ORNAVEL_VERSION);
    return ornavel::kExitWhole;
  }
  if (line.Help) {
    std::fputs(ornavel::UsageText(line.Command).c_str(), stdout);
    return ornavel::kExitWhole;
  }
  const std::string& command = line.Command;
  const ornavel::SRecoverOptions& options = line.Options;
  const std::vector<std::string>& positional = line.Operands;

  ornavel::CTerminalPrompter prompter(line.AssumeYes, line.Quiet     ? ornavel::EVerbosity::Quiet
                                                      : line.Verbose ? ornavel::EVerbosity::Verbose
                                                                     : ornavel::EVerbosity::Normal);
  ornavel::CActivityLog log;
  if (line.LogPath) {
    if (auto refused = UseNamedLog(log, *line.LogPath, CommandSource(command, options, positional)))
      return *refused;
  } else {
    log.SetPath(ornavel::DefaultLogPath().string(), ornavel::ELogFolder::Private);
  }
  log.SetPrompter(&prompter);
  LogProgramLine(log, "Ornavel");
  int status = ornavel::kExitUsage;
  if (command == "drives")
    status = ornavel::RunDrivesCommand(ModeFromName(options.Mode), options.Format, log);
  else if (command == "types")
    status = ornavel::RunTypesCommand(options.Format);
  else if (command == "recover")
    status = ornavel::RunRecoverCommand(options, prompter, log);
  else if (command == "session")
    status = ornavel::RunSessionCommand(positional, options, prompter, log);
  else if (command == "image")
    status = ornavel::RunImageCommand(positional, options.Image, options.Report, prompter, log);
  LogProgramLine(log, "Ornavel---End.");
  if (line.Verbose && !log.Path().empty())
    std::fprintf(stderr, "Activity log: %s\n", ornavel::EscapedName(log.Path()).c_str());
  // A run a signal stopped ends by that signal, once all is saved and logged.
  if (status == ornavel::kExitStopped) ornavel::EndByStopSignal();
  return status;
}
