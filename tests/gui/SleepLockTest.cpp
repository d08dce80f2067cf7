// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard keeps the machine awake while it scans: on a private bus, a stand-in logind
// (fake-logind.py) hands out the lock, which the scan holds until it ends; with no logind on the
// bus the scan runs all the same and its log says the machine could not be kept awake.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QtTest>
#include <fstream>

#include "GuiTestSupport.h"
#include "gui/ScanPage.h"
#include "gui/SleepLock.h"
#include "gui/Wizard.h"
#include "scan/FileTypeTable.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Scripted boxes, and logind's lock as the wizard's own prompter takes it.
class CAwakePrompter : public CScriptedPrompter {
 public:
  int KeepAwake(const std::string& why, std::string& problem) override {
    return HoldSleepLock(why, problem);
  }
};

struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CAwakePrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
  std::string LogText() const { return ReadFile(Dir.filePath("ornavel-log.txt")); }
  // An Advanced scan of a sparse image file of that many bytes.
  QString PrepareScan(int64_t bytes) {
    const QString image = Dir.filePath("card.img");
    {
      std::ofstream out(image.toStdString(), std::ios::binary);
      out.seekp(bytes - 1);
      out.put('\0');
    }
    CRecovery& recovery = Wizard.Recovery;
    recovery.Mode = ERecoveryMode::Advanced;
    recovery.SourceName = image.toStdString();
    recovery.SourceKind = ESourceKind::ImageFile;
    recovery.Scanners = BuildScanners({"JPG, JPEG"}, Log);
    return image;
  }
};

// The locks logind holds, as "what|who|why|mode".
QStringList Inhibitors() {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "ListInhibitors");
  const QDBusMessage reply = QDBusConnection::systemBus().call(call);
  QStringList locks;
  if (reply.type() != QDBusMessage::ReplyMessage) return {"error: " + reply.errorMessage()};
  const auto list = reply.arguments().value(0).value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> what >> who >> why >> mode >> uid >> pid;
    list.endStructure();
    locks << QStringList{what, who, why, mode}.join('|');
  }
  list.endArray();
  return locks;
}

}  // namespace

class CSleepLockTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void ScanHoldsTheLockUntilItEnds();
  void WithoutLogindTheScanRunsAndSaysSo();

 private:
  QProcess Bus;
  QProcess Logind;
};

void CSleepLockTest::initTestCase() {
  Bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
  QVERIFY2(Bus.waitForStarted(), "dbus-daemon (package dbus-daemon) is needed");
  while (!Bus.canReadLine())
    QVERIFY(Bus.waitForReadyRead());
  const QByteArray address = Bus.readLine().trimmed();
  // Before the first use of the system bus: the wizard's calls go to this one.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
  Logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Logind.start("/usr/bin/python3", {ORNAVEL_SOURCE_DIR "/tests/gui/fake-logind.py"});
  QVERIFY(Logind.waitForStarted());
  while (!Logind.canReadLine())
    QVERIFY2(Logind.waitForReadyRead(), "the stand-in logind needs python3-dbus and python3-gi");
  QCOMPARE(Logind.readLine().trimmed(), QByteArray("ready"));
}

void CSleepLockTest::cleanupTestCase() {
  if (Logind.state() != QProcess::NotRunning) {
    Logind.closeWriteChannel();
    Logind.waitForFinished();
  }
  Bus.terminate();
  Bus.waitForFinished();
}

void CSleepLockTest::ScanHoldsTheLockUntilItEnds() {
  SFixture f;
  const QString image = f.PrepareScan(int64_t(8) << 30);  // long enough to be held mid-scan
  CScanPage page(f.Wizard, nullptr, f.Prompter);
  page.show();
  QTRY_VERIFY(page.Run().CurrentUnits() > 0);
  page.Pause();
  // A failed check leaves no held worker for the page's end to wait on.
  struct SResume {
    CScanPage& Page;
    ~SResume() {
      Page.Resume();
      Page.Run().Gate().KeepRunning = 0;
    }
  } resume{page};
  QCOMPARE(Inhibitors(), QStringList{"sleep:idle|Ornavel|Scanning " + image + "|block"});
  page.Resume();
  f.Prompter.Answers = {EAnswer::Yes};
  page.Stop();
  QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 10000);
  page.Run().Wait();
  QTRY_COMPARE(Inhibitors(), QStringList{});
  QVERIFY(f.LogText().find("awake") == std::string::npos);
}

void CSleepLockTest::WithoutLogindTheScanRunsAndSaysSo() {
  Logind.closeWriteChannel();
  QVERIFY(Logind.waitForFinished());
  SFixture f;
  f.PrepareScan(1 << 20);
  CScanPage page(f.Wizard, nullptr, f.Prompter);
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 10000);
  page.Run().Wait();
  const std::string log = f.LogText();
  QVERIFY2(log.find("Could not keep the machine awake: ") != std::string::npos, log.c_str());
  QVERIFY(page.Run().Outcome().IsWhole());
  QCOMPARE(page.Run().CurrentUnits(), page.Run().TotalUnits());
}

QTEST_MAIN(CSleepLockTest)
#include "SleepLockTest.moc"
