// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The append-only activity log: pages, selections, results and skipped items. The front end owns
// one and hands it to the recovery and the runs that write to it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Dialogs.h"
#include "platform/OutputFiles.h"

namespace ornavel {

inline constexpr const char* kLogFileName = "ornavel-log.txt";
inline constexpr uint64_t kLogSizeLimit = 536'870'912;  // 512 MiB

// Where the log's folder comes from.
enum class ELogFolder {
  Named,    // a folder that exists (one the user named): used as it is
  Private,  // the program's own folder: made when missing, kept to its owner (0700)
};

// The log is the user's own file, 0600, and never written through a link, into a device or into
// someone else's file.
class CActivityLog {
 public:
  // Set once at start-up, before the first Append. An empty path disables the log. Returns 0, or
  // the errno that says why the log cannot be written there (it then loses its lines): ELOOP for
  // a link, EINVAL for what is not a regular file, EPERM for another user's file or folder.
  int SetPath(std::string path, ELogFolder where = ELogFolder::Named);
  const std::string& Path() const { return Path_; }
  // Where the two boxes about an emptied log go; none means they are not shown.
  void SetPrompter(IPrompter* prompter) { Prompter_ = prompter; }

  // Appends the text, each control character but its line breaks and tabs shown as an escape
  // (names inside a line are the caller's to pass through EscapedName, so that a line break in
  // one cannot start a record). Opens, writes and closes the file so it stays complete if the
  // program ends abruptly; a file that cannot be opened loses the line silently.
  void Append(std::string_view text);

  uint32_t LastSize() const { return LastSize_; }

 private:
  std::string Path_;
  COutputFolder Folder_;
  std::string Name_;
  IPrompter* Prompter_ = nullptr;
  uint32_t LastSize_ = 0;
};

// The activity log's default path: "ornavel-log.txt" in the program's state folder, whose own
// folder is private.
std::filesystem::path DefaultLogPath();

// printf-style formatting into a string, for the log's lines and the pages' texts.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<title>" followed by a row of '=' and a line break, the banner each page writes.
std::string PageBanner(std::string_view title, int equalsCount = 98);

}  // namespace ornavel
