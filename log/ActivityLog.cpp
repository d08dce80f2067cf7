// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ActivityLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/NameText.h"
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

int CActivityLog::SetPath(std::string path, ELogFolder where) {
  Path_ = std::move(path);
  Folder_.Close();
  Name_.clear();
  if (Path_.empty()) return 0;
  const std::filesystem::path file(Path_);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const int err =
      where == ELogFolder::Private ? OpenPrivateFolder(folder, Folder_) : Folder_.Open(folder);
  if (err != 0) {
    Folder_.Close();
    return err;
  }
  Name_ = file.filename().string();
  // Made now, so that what is wrong with the file is known before the first line.
  int fd = -1;
  if (const int refused = OpenPrivateAppend(Folder_, Name_, fd)) {
    Folder_.Close();
    return refused;
  }
  close(fd);
  return 0;
}

void CActivityLog::Append(std::string_view text) {
  if (!Folder_.IsOpen()) return;
  int fd = -1;
  if (OpenPrivateAppend(Folder_, Name_, fd) != 0) return;
  struct stat st {};
  uint64_t length = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  LastSize_ = static_cast<uint32_t>(length);
  if (length >= kLogSizeLimit) {
    close(fd);
    if (OpenPrivateAppend(Folder_, Name_, fd, true) != 0) fd = -1;
    if (fd < 0 && Prompter_)
      Prompter_->Show("Error in creating the log file. Cause : ", "Ornavel", EIcon::None,
                      EButtons::Ok);
    if (Prompter_)
      Prompter_->Show("The Maximum log file size reached. Hence, truncated", "Ornavel", EIcon::None,
                      EButtons::Ok);
    if (fd < 0) return;  // the line is dropped when the emptied file cannot be created
  }
  WriteAll(fd, EscapedText(text));
  close(fd);
}

std::filesystem::path DefaultLogPath() {
  const std::filesystem::path folder = StateFolder();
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
