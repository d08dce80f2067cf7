// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's private files: the single-instance lock and the preview copies live where only
// their user may enter, and nothing planted at their names is followed or lets another user
// keep the wizard from starting. Run as root (a file of another user, a folder as nobody).

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>

#include "fs/LogicalDisk.h"
#include "gui/PreviewWindow.h"
#include "gui/Startup.h"
#include "gui/Wizard.h"
#include "platform/RunGate.h"
#include "tests/gui/GuiTestSupport.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Each test builds its own temporary folder, lets CInstanceLock or StagePreviewFile work in it,
// and then reads back from the file system what was made. The lock tests start from different
// surroundings: no runtime folder, a link at the lock's name, and a file owned by someone else.
// The preview test first scans a small FAT image, since staging needs a node found by a reader.
// Results are judged by type, owner and permission bits as lstat gives them.
constexpr uid_t kNobody = 65534;

struct SEntry {
  bool Exists = false;
  bool Regular = false;
  uid_t Owner = 0;
  mode_t Mode = 0;
};

// A link is described itself, not its target, so it gives Regular false. The mask drops the type
// bits: 0100600 becomes 0600. When lstat fails the defaults come back, with Owner 0, which is also
// root's id.
SEntry EntryAt(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {true, S_ISREG(st.st_mode), st.st_uid, st.st_mode & 07777};
}

// Sets an environment variable for one test, or unsets it, and puts it back afterwards.
class CEnvironment {
 public:
  // A null value unsets the variable, while an empty but non-null one sets it to nothing. Only the
  // name's pointer is kept, so the name must outlive the object.
  CEnvironment(const char* name, const QByteArray& value) : Name(name) {
    Had = qEnvironmentVariableIsSet(name);
    Old = qgetenv(name);
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  // Runs on an early return from a failed check too, so the next test finds the environment as it
  // was.
  ~CEnvironment() {
    if (Had)
      qputenv(Name, Old);
    else
      qunsetenv(Name);
  }

 private:
  const char* Name;
  bool Had = false;
  QByteArray Old;
};

// Signals nothing: the scan's messages are not looked at here.
class CSilentSink : public IMessageSink {
 public:
  void Send(const CWorkerMessage&) override {}
};

}  // namespace

class CPrivateFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void WithoutARuntimeFolderTheLockIsPrivateAndNotShared();
  void APlantedLinkAtTheLockIsNeitherFollowedNorInTheWay();
  void AnotherUsersLockFileDoesNotKeepTheWizardFromStarting();
  void PreviewCopiesAreReadableByNoOneElse();
};

void CPrivateFilesTest::WithoutARuntimeFolderTheLockIsPrivateAndNotShared() {
  QTemporaryDir dir;
  const QString shared = dir.filePath("shared");
  QVERIFY(QDir().mkpath(shared));
  // All three variables are set before the first lock is made, and outlive both locks. TMPDIR
  // names an empty folder, so anything put there shows up in the last check.
  CEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
  CEnvironment state("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
  CEnvironment temp("TMPDIR", QFile::encodeName(shared));
  CInstanceLock first;
  QCOMPARE(first.Result(), CInstanceLock::EResult::Acquired);
  CInstanceLock second;
  QCOMPARE(second.Result(), CInstanceLock::EResult::AlreadyRunning);
  const SEntry folder = EntryAt(dir.filePath("state/ornavel"));
  QVERIFY(folder.Exists);
  QCOMPARE(folder.Mode, mode_t(0700));
  const SEntry lock = EntryAt(dir.filePath("state/ornavel/GlobalMutexOrnavel"));
  QVERIFY(lock.Regular);
  QCOMPARE(lock.Mode, mode_t(0600));
  // Hidden and System count dot files, sockets and broken links too, which a plain listing would
  // pass over.
  QVERIFY2(
      QDir(shared).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
      "the lock was made in the shared temporary folder");
}

void CPrivateFilesTest::APlantedLinkAtTheLockIsNeitherFollowedNorInTheWay() {
  QTemporaryDir dir;
  const QString target = dir.filePath("elsewhere");
  QVERIFY(QDir().mkpath(dir.filePath("locks")));
  // The target does not exist, so creating the lock through the link would make it appear.
  QVERIFY(QFile::link(target, dir.filePath("locks/GlobalMutexOrnavel")));
  CInstanceLock lock(dir.filePath("locks"));
  QCOMPARE(lock.Result(), CInstanceLock::EResult::Acquired);
  QVERIFY2(!EntryAt(target).Exists, "the lock was made through the link");
  const SEntry entry = EntryAt(dir.filePath("locks/GlobalMutexOrnavel"));
  QVERIFY(entry.Regular);
  QCOMPARE(entry.Owner, geteuid());
  QCOMPARE(entry.Mode, mode_t(0600));
  // The entry that replaced the link must also work as a lock, not merely exist.
  CInstanceLock second(dir.filePath("locks"));
  QCOMPARE(second.Result(), CInstanceLock::EResult::AlreadyRunning);
}

void CPrivateFilesTest::AnotherUsersLockFileDoesNotKeepTheWizardFromStarting() {
  if (geteuid() != 0) QFAIL("a file of another user needs root");
  // QTemporaryDir opens its folder to its owner alone; without the chmod below, nobody could not
  // reach the lock folder inside.
  QTemporaryDir dir;
  // nobody's own lock folder, with root's file at the lock's name.
  QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
  const QString folder = dir.filePath("locks");
  const QByteArray folderName = QFile::encodeName(folder);
  QVERIFY(mkdir(folderName.constData(), 0700) == 0);
  // Owning the folder lets nobody remove or rename root's file in it, though the file's 0600 mode
  // keeps nobody from opening it.
  QVERIFY(chown(folderName.constData(), kNobody, kNobody) == 0);
  QFile planted(folder + "/GlobalMutexOrnavel");
  QVERIFY(planted.open(QIODevice::WriteOnly));
  planted.close();
  QVERIFY(chmod(QFile::encodeName(planted.fileName()).constData(), 0600) == 0);

  // Only the effective user changes, so seteuid(0) can bring root back. No check stands in
  // between: a failing one would return and leave the later tests running as nobody.
  QVERIFY(seteuid(kNobody) == 0);
  CInstanceLock::EResult result = CInstanceLock::EResult::Failed;
  {
    CInstanceLock lock(folder);
    result = lock.Result();
  }
  const SEntry entry = EntryAt(planted.fileName());
  QVERIFY(seteuid(0) == 0);
  QCOMPARE(result, CInstanceLock::EResult::Acquired);
  // A missing file would give Owner 0 here and fail, so the replacement must outlast the lock,
  // already destroyed when the entry was read.
  QCOMPARE(entry.Owner, kNobody);
  QCOMPARE(entry.Mode, mode_t(0600));
}

void CPrivateFilesTest::PreviewCopiesAreReadableByNoOneElse() {
  QTemporaryDir dir;
  const QString image = dir.filePath("card.img");
  const std::string make =
      "truncate -s 32M '" + image.toStdString() + "' && mkfs.fat -F 16 '" + image.toStdString() +
      "' >/dev/null && printf 'a photo of the card' > '" + dir.filePath("photo.jpg").toStdString() +
      "' && mcopy -i '" + image.toStdString() + "' '" + dir.filePath("photo.jpg").toStdString() +
      "' '::holiday photo.jpg'";
  QVERIFY2(std::system(make.c_str()) == 0, "mkfs.fat and mcopy make the card");

  CActivityLog log;
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  CRecovery& recovery = wizard.Recovery;
  recovery.Mode = ERecoveryMode::Formatted;
  recovery.SourceName = image.toStdString();
  // The reader is chosen by the image's file system, and each step must return 1 before the next
  // is tried.
  recovery.Reader = MakeReader(VolumeFileSystemName(recovery.SourceName));
  QVERIFY(recovery.Reader);
  QCOMPARE(recovery.Reader->OpenVolume(recovery.SourceName), 1);
  QCOMPARE(recovery.Reader->ReadBootSector(), 1);
  QCOMPARE(recovery.Reader->LoadVolumeLayout(), 1);
  CSilentSink sink;
  CRunGate gate;
  gate.KeepRunning = 1;
  recovery.Reader->AddExtension("JPG");
  recovery.Reader->AdvancedScan(recovery.Tree, sink, gate);
  const CNode* photo = nullptr;
  ForEachBelow(recovery.Tree.Root(), [&](CNode* node) {
    if (node->Name == "holiday photo.jpg") photo = node;
  });
  QVERIFY(photo);

  // A folder left open to others (by an earlier version) is closed to them before use.
  const QString folder = dir.filePath("cache/preview");
  // The chmod fixes the starting mode at 0755 whatever the umask, so 0700 afterwards can only come
  // from staging.
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
  const QString staged = StagePreviewFile(wizard, *photo, folder);
  QVERIFY(!staged.isEmpty());
  QCOMPARE(EntryAt(folder).Mode, mode_t(0700));
  QCOMPARE(EntryAt(staged).Mode, mode_t(0600));
  QCOMPARE(ReadFile(staged), std::string("a photo of the card"));
  // Previewed again: the copy is replaced, still private.
  QCOMPARE(StagePreviewFile(wizard, *photo, folder), staged);
  QCOMPARE(EntryAt(staged).Mode, mode_t(0600));
}

QTEST_MAIN(CPrivateFilesTest)
#include "PrivateFilesTest.moc"
