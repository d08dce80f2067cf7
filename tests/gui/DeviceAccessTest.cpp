// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page for a user who may not read a drive, offscreen: it offers to read the drive
// through the device helper, says why when the offer is declined or the helper cannot run, and
// stays on the page. The test attaches a loop device as root, then works as nobody (root kept only
// as the saved user, to detach the device at the end).

#include <grp.h>
#include <unistd.h>

#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "GuiTestSupport.h"
#include "gui/DrivePage.h"
#include "gui/Wizard.h"

using namespace ornavel;
using namespace ornavel::test;

class CDeviceAccessTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void TheOfferDeclinedSaysWhyAndStays();
  void AHelperThatCannotRunSaysWhy();

 private:
  // Runs Next on the loop device's row with the answers given; returns the boxes shown.
  std::vector<CScriptedPrompter::SBox> NextOnTheDrive(std::deque<EAnswer> answers, bool& grantKept);
  std::string Loop;
};

void CDeviceAccessTest::initTestCase() {
  QVERIFY2(geteuid() == 0, "the test attaches a loop device: run it as root");
  const std::string image = ORNAVEL_SOURCE_DIR "/samples/sample.img";
  FILE* pipe = popen(("losetup -r -f --show '" + image + "'").c_str(), "r");
  QVERIFY(pipe);
  char device[64] = {};
  if (fgets(device, sizeof device, pipe)) Loop = device;
  pclose(pipe);
  while (!Loop.empty() && Loop.back() == '\n')
    Loop.pop_back();
  QVERIFY2(!Loop.empty(), "losetup attached no loop device");
  QVERIFY(setgroups(0, nullptr) == 0);
  QVERIFY(setresgid(65534, 65534, 0) == 0);
  QVERIFY(setresuid(65534, 65534, 0) == 0);
}

void CDeviceAccessTest::cleanupTestCase() {
  if (Loop.empty()) return;
  QVERIFY(setresuid(0, 0, 0) == 0);
  QVERIFY(std::system(("losetup -d " + Loop).c_str()) == 0);
}

std::vector<CScriptedPrompter::SBox> CDeviceAccessTest::NextOnTheDrive(std::deque<EAnswer> answers,
                                                                       bool& grantKept) {
  QTemporaryDir dir;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  prompter.Answers = std::move(answers);
  CWizard wizard(log, prompter);
  CDrivePage page(wizard, ERecoveryMode::Advanced);
  page.Refresh();
  const QString label = "Disk " + QString::fromStdString(Loop);
  const auto rows = page.List()->findItems(label, Qt::MatchExactly);
  if (rows.isEmpty()) {
    qWarning("no row %s", qPrintable(label));
    return {};
  }
  page.List()->setCurrentItem(rows.front());
  page.Next();
  grantKept = wizard.Recovery.Grant.has_value();
  // The page stayed: nothing was opened for a scan.
  if (wizard.Recovery.Source) qWarning("a source was opened");
  return prompter.Shown;
}

void CDeviceAccessTest::TheOfferDeclinedSaysWhyAndStays() {
  bool granted = true;
  const auto shown = NextOnTheDrive({EAnswer::No}, granted);
  QCOMPARE(shown.size(), size_t(2));
  QCOMPARE(shown[0].Caption, std::string("Confirmation"));
  QCOMPARE(shown[0].Buttons, EButtons::YesNo);
  QVERIFY(shown[0].Text.find("device helper") != std::string::npos);
  QCOMPARE(shown[1].Caption, std::string("Error"));
  QVERIFY2(shown[1].Text.find("Permission denied") != std::string::npos, shown[1].Text.c_str());
  QVERIFY(shown[1].Text.find("\"disk\" group") != std::string::npos);
  QVERIFY(!granted);
}

// No authentication can succeed here (no agent, and no pkexec on a build machine): whatever
// stops the helper, the user is told, and no grant is kept.
void CDeviceAccessTest::AHelperThatCannotRunSaysWhy() {
  bool granted = true;
  const auto shown = NextOnTheDrive({EAnswer::Yes}, granted);
  QCOMPARE(shown.size(), size_t(2));
  QCOMPARE(shown[1].Caption, std::string("Error"));
  const std::string expected = "Unable to read " + Loop + " through the device helper.\n";
  QVERIFY2(shown[1].Text.rfind(expected, 0) == 0, shown[1].Text.c_str());
  QVERIFY2(shown[1].Text.size() > expected.size(), "the reason is missing");
  QVERIFY(!granted);
}

QTEST_MAIN(CDeviceAccessTest)
#include "DeviceAccessTest.moc"
