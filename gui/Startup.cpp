// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <string>

#include "platform/OutputFiles.h"
#include "platform/Paths.h"

namespace ornavel {
namespace {

constexpr const char* kLockName = "GlobalMutexOrnavel";

// The runtime folder is the user's own by its definition; one that is not (another user's,
// passed on by sudo) or that others may enter is not used.
bool OpenRuntimeFolder(COutputFolder& folder) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.startsWith('/') || folder.Open(QFile::encodeName(runtime).toStdString()) != 0)
    return false;
  struct stat st {};
  return fstat(folder.Fd(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int OpenLockFolder(const QString& given, COutputFolder& folder) {
  if (!given.isEmpty()) return OpenPrivateFolder(QFile::encodeName(given).toStdString(), folder);
  if (OpenRuntimeFolder(folder)) return 0;
  const std::filesystem::path state = StateFolder();
  return state.empty() ? ENOENT : OpenPrivateFolder(state, folder);
}

// What holds the lock's name and is not the user's own regular file (a link, a device, another
// user's file) is no lock of ours: it is removed, never opened, followed or waited for.
int OpenLockFile(const COutputFolder& folder, int& fd) {
  struct stat st {};
  if (fstatat(folder.Fd(), kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(st.st_mode) || st.st_uid != geteuid()))
    if (const int err = folder.Remove(kLockName, S_ISDIR(st.st_mode))) return err;
  return OpenPrivateFile(folder, kLockName, fd);
}

}  // namespace

CInstanceLock::CInstanceLock(const QString& folder) {
  COutputFolder where;
  if (OpenLockFolder(folder, where) != 0 || OpenLockFile(where, Fd) != 0) return;
  if (flock(Fd, LOCK_EX | LOCK_NB) == 0)
    Result_ = EResult::Acquired;
  else
    Result_ = errno == EWOULDBLOCK ? EResult::AlreadyRunning : EResult::Failed;
}

CInstanceLock::~CInstanceLock() {
  if (Fd >= 0) close(Fd);  // releases the lock
}

void LogProgramLines(CActivityLog& log, const char* title) {
  const std::string stars = std::string(120, '*') + "\n";
  log.Append(stars);
  log.Append(std::string(36, ' ') + title + "\n");
  log.Append(stars);
}

QString DefaultPreviewFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
      .filePath("ornavel/preview");
}

void EmptyPreviewFolder(const QString& folder) {
  if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

}  // namespace ornavel
