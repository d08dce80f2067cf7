// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start and end: one instance at a time, the log's opening and closing lines, the
// preview folder.

#include <QString>

#include "log/ActivityLog.h"

namespace ornavel {

// An exclusive lock on "GlobalMutexOrnavel" in the given folder, else $XDG_RUNTIME_DIR when it is
// the user's own and closed to others, else the private state folder (~/.local/state/ornavel),
// never a folder others can write to; held as long as the object lives. The lock goes with the
// process, however it ends.
class CInstanceLock {
 public:
  enum class EResult { Acquired, AlreadyRunning, Failed };
  explicit CInstanceLock(const QString& folder = QString());
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;
  EResult Result() const { return Result_; }

 private:
  int Fd = -1;
  EResult Result_ = EResult::Failed;
};

inline constexpr const char* kAlreadyRunning = QT_TRANSLATE_NOOP(
    "ornavel::Startup", "Ornavel already running.\nPlease exit the running instance & try again.");
inline constexpr const char* kUnableToLaunch =
    QT_TRANSLATE_NOOP("ornavel::Startup", "Unable to launch Ornavel");

// The row of stars, the title after 36 spaces, the row of stars: "Ornavel" at start,
// "Ornavel---End." at exit.
void LogProgramLines(CActivityLog& log, const char* title);

// $XDG_CACHE_HOME/ornavel/preview (~/.cache/ornavel/preview), where previews are staged; made
// private (0700) when a preview is staged.
QString DefaultPreviewFolder();
// Deletes what the folder holds and the folder itself.
void EmptyPreviewFolder(const QString& folder);

}  // namespace ornavel
