#include "log/ActivityLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/Paths.h"

namespace ornavel {
namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void CActivityLog::Append(std::string_view text) {
  if (Path_.empty()) return;
  int fd = open(Path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  uint64_t length = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  LastSize_ = static_cast<uint32_t>(length);
  if (length >= kLogSizeLimit) {
    close(fd);
    fd = open(Path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && Prompter_)
      Prompter_->Show("Error in creating the log file. Cause : ", "Ornavel", EIcon::None,
                      EButtons::Ok);
    if (Prompter_)
      Prompter_->Show("The Maximum log file size reached. Hence, truncated", "Ornavel", EIcon::None,
                      EButtons::Ok);
    if (fd < 0) return;  // the line is dropped when the emptied file cannot be created
  }
  WriteAll(fd, text);
  close(fd);
}

std::filesystem::path DefaultLogPath() {
  const std::filesystem::path folder = ProgramFolder();
  return folder.empty() ? std::filesystem::path() : folder / kLogFileName;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string PageBanner(std::string_view title, int equalsCount) {
  std::string banner(title);
  banner.append(static_cast<size_t>(equalsCount), '=');
  banner += '\n';
  return banner;
}

}  // namespace ornavel
