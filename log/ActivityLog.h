#pragma once
// The append-only activity log: pages, selections, results and skipped items. The front end owns
// one and hands it to the recovery and the runs that write to it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Dialogs.h"

namespace ornavel {

inline constexpr const char* kLogFileName = "ornavel-log.txt";
inline constexpr uint64_t kLogSizeLimit = 536'870'912;  // 512 MiB

class CActivityLog {
 public:
  // Set once at start-up, before the first Append. An empty path disables the log.
  void SetPath(std::string path) { Path_ = std::move(path); }
  const std::string& Path() const { return Path_; }
  // Where the two boxes about an emptied log go; none means they are not shown.
  void SetPrompter(IPrompter* prompter) { Prompter_ = prompter; }

  // Appends the text as given. Opens, writes and closes the file so it stays complete if the
  // program ends abruptly; a file that cannot be opened loses the line silently.
  void Append(std::string_view text);

  uint32_t LastSize() const { return LastSize_; }

 private:
  std::string Path_;
  IPrompter* Prompter_ = nullptr;
  uint32_t LastSize_ = 0;
};

// The activity log's default path: "ornavel-log.txt" in the program folder.
std::filesystem::path DefaultLogPath();

// printf-style formatting into a string, for the log's lines and the pages' texts.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<title>" followed by a row of '=' and a line break, the banner each page writes.
std::string PageBanner(std::string_view title, int equalsCount = 98);

}  // namespace ornavel
