#include "gui/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <string>

namespace ornavel {

CInstanceLock::CInstanceLock(const QString& folder) {
  QString where = folder;
  if (where.isEmpty()) where = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (where.isEmpty() || !QDir(where).exists()) where = QDir::tempPath();
  const QByteArray path = QDir(where).filePath("GlobalMutexOrnavel").toLocal8Bit();
  Fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (Fd < 0) return;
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
