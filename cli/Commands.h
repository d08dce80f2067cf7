#pragma once
// The CLI's subcommands; each returns the process exit code.

#include <string>

namespace ornavel {

class CTerminalPrompter;

// Lists physical drives (modes 2 and 3) and volumes as the drive page would, logging them too.
int RunDrivesCommand(int mode);

// Prints the supported file types by category.
int RunTypesCommand();

struct SRecoverOptions {
  std::string Mode = "advanced";
  std::string Source;
  std::string Types;
  std::string Output;
  bool List = false;      // print the found tree instead of saving
  bool Compress = false;  // save into one ZIP archive instead of a folder
  // deleted and formatted modes: what a name that exists at the destination gets: "ask" (on a
  // terminal; skipped otherwise), "rename" (automatically, with the item's id) or "skip".
  std::string OnConflict = "ask";
};

// Scans a source and saves (or lists) what it finds, writing the wizard's activity-log lines.
int RunRecoverCommand(const SRecoverOptions& options, CTerminalPrompter& prompter);

}  // namespace ornavel
