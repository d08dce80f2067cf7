// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CLI's subcommands; each returns the process exit code.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/DiskImage.h"
#include "app/Recovery.h"
#include "log/ActivityLog.h"
#include "platform/NameText.h"
#include "platform/RunOutcome.h"
#include "tree/Selection.h"

namespace ornavel {

// The exit statuses, one for each way a run can end (and 2 for a command line not understood).
inline constexpr int kExitWhole = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitIncomplete = 3;
inline constexpr int kExitStopped = 4;

// Prints "ornavel-cli: message" on stderr; returns the failing exit status. A message may name a
// source from a session file: its control characters are shown, not sent to the terminal.
inline int Fail(const std::string& message) {
  std::fprintf(stderr, "ornavel-cli: %s\n", EscapedText(message).c_str());
  return kExitFailed;
}

int ExitStatus(const SRunOutcome& outcome);
// Prints the command's summary line, "<what> completed." or what it is and why, and returns the
// exit status of the outcome.
int EndCommand(std::string_view what, const SRunOutcome& outcome);

// What a user without the right to read a device can do; follows an access-denied failure.
inline constexpr const char* kAccessHint =
    " (run ornavel-cli with sudo, or add your user to the disk group: "
    "sudo usermod -aG disk $USER, then log in again)";

// How listings are printed: aligned text for people, or JSON Lines (one object per item).
enum class EFormat { Text, Json };

class CTerminalPrompter;

// Lists physical drives (Recover Advanced) and volumes as the drive page would, logging them too.
int RunDrivesCommand(ERecoveryMode mode, EFormat format, CActivityLog& log);

// Prints the supported file types by category.
int RunTypesCommand(EFormat format);

struct SRecoverOptions {
  std::string Mode = "advanced";
  std::string Source;
  std::string Types;
  std::string Output;
  bool List = false;      // print the found tree instead of saving
  bool Compress = false;  // save into one ZIP archive instead of a folder
  // deleted and formatted modes: save each file under its old path instead of by type
  bool KeepFolders = false;
  // deleted and formatted modes: what a name that exists at the destination gets: "ask" (on a
  // terminal; skipped otherwise), "rename" (automatically, with the item's id) or "skip".
  std::string OnConflict = "ask";
  std::string SaveSession;  // a session file to write after the scan
  std::string Report;       // a DFXML report of the saved files to write after the save
  // session recover: go on when the source is not the one the session was saved from
  bool ForceSource = false;
  SItemFilter Filter;  // --min-size and --complete-only: what is listed and saved
  // advanced: carve only the free space of the source's volumes
  bool FreeSpaceOnly = false;
  // deleted and formatted modes on a whole disk: the partition to read (0: the one that holds a
  // file system of ours)
  uint32_t Partition = 0;
  EFormat Format = EFormat::Text;  // --list and session show
  // image create: --retries, --reverse, --exact
  SImageOptions Image;
};

// Scans a source and saves (or lists) what it finds, writing the wizard's activity-log lines.
int RunRecoverCommand(const SRecoverOptions& options, CTerminalPrompter& prompter,
                      CActivityLog& log);

// session show FILE | session recover FILE --output DIR: a recovery session's tree, or its
// items saved from the reopened source without scanning again.
int RunSessionCommand(const std::vector<std::string>& arguments, const SRecoverOptions& options,
                      CTerminalPrompter& prompter, CActivityLog& log);

// image create SOURCE [FILE]: copies a drive, volume or image file into a disk image, or goes on
// with the copy whose map lies beside FILE.
int RunImageCommand(const std::vector<std::string>& arguments, const SImageOptions& options,
                    const std::string& report, CTerminalPrompter& prompter, CActivityLog& log);

// Defined with recover, shared by the commands above.
class CMessagePump;
void PrintFoundTree(const CRecovery& recovery, const SItemFilter& filter, EFormat format);
// Saves the checked items of the recovery's tree into output/Ornavel HH.MM.SS (a folder, or a
// .zip) once they fit there, and prints how it went; returns the exit status of its outcome.
// The filter unchecks the files it drops first. With a report path, a DFXML report of the files
// saved is written there after the save; a report not written fails the run.
int SaveFoundItems(CRecovery& recovery, const std::string& output, bool compress,
                   const std::string& onConflict, const SItemFilter& filter,
                   const std::string& report, CTerminalPrompter& terminal);
// Refuses a --report path the run could not write (on the source, or taken already) before
// anything is scanned or saved; the exit status on refusal.
std::optional<int> CheckReportPath(const std::string& report, const std::string& source);
// Refuses an output folder on the source's drive, then creates it; the exit status on failure.
std::optional<int> PrepareOutputFolder(const std::string& output, const std::string& source);
// Runs the copy's page loop with its progress line and Ctrl+C as Stop.
CCreateDiskImage::EResult RunImagePage(CCreateDiskImage& copy, CMessagePump& pump,
                                       CTerminalPrompter& terminal);

}  // namespace ornavel
