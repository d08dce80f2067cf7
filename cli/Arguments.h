// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: a command word, then its options (getopt_long: --opt value, --opt=value,
// "--" before operands that start with a dash) and operands. Each command has its own option
// table in Arguments.cpp; a command line that is not understood is a usage error naming the
// word at fault.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace ornavel {

struct SCommandLine {
  std::string Command;
  SRecoverOptions Options;
  std::optional<std::string> LogPath;  // named by --log
  bool AssumeYes = false;
  bool Quiet = false;                 // no progress lines or summaries
  bool Verbose = false;               // a progress line every 1 %, the log file named
  std::vector<std::string> Operands;  // session and image: the action and its files
  bool Help = false;                  // --help: the command's usage, on stdout
  bool Version = false;
};

struct SParsed {
  std::optional<SCommandLine> Line;  // none: a usage error
  std::string Error;                 // what was not understood, naming the word
  std::string Command;               // the command it was for, when one was named
};

SParsed ParseCommandLine(int argc, char** argv);

// The usage of one command, or of all of them for an empty or unknown command.
std::string UsageText(const std::string& command);

// "100", "100k" (kB: 1000), "4KiB" (Ki: 1024), M, G, T likewise; false for anything else or a
// number past 2^64.
bool ParseSize(const std::string& text, uint64_t& out);

}  // namespace ornavel
