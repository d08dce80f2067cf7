// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page keeps the chosen drive when another device comes, offscreen; as root (two loop
// devices over small image files).

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

#include "GuiTestSupport.h"
#include "gui/DrivePage.h"
#include "gui/Wizard.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// A zeroed image file of 1 MiB attached as a loop device, detached when the test ends.
struct SLoop {
  QString Device;
  explicit SLoop(const QString& image) {
    std::ofstream(image.toStdString(), std::ios::binary).seekp((1 << 20) - 1).put('\0');
    QProcess losetup;
    losetup.start("losetup", {"--find", "--show", image});
    if (losetup.waitForFinished() && losetup.exitCode() == 0)
      Device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
  }
  ~SLoop() {
    if (!Device.isEmpty()) QProcess::execute("losetup", {"-d", Device});
  }
};

QTreeWidgetItem* RowOf(QTreeWidget* list, const QString& device) {
  const auto rows = list->findItems(device, Qt::MatchEndsWith, 0);
  return rows.size() == 1 ? rows.front() : nullptr;
}

}  // namespace

class CDriveSelectionTest : public QObject {
  Q_OBJECT
 private slots:
  void SelectionSurvivesANewDevice();
};

void CDriveSelectionTest::SelectionSurvivesANewDevice() {
  QTemporaryDir dir;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  SLoop first(dir.filePath("first.img"));
  QVERIFY2(!first.Device.isEmpty(), "losetup (as root) is needed for a drive to choose");
  CDrivePage page(wizard, ERecoveryMode::Advanced);
  page.show();
  QTreeWidget* list = page.List();
  // Listed by the first refresh, or by the one its own hot-plug event brings.
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(list, first.Device), 20000);
  list->setCurrentItem(RowOf(list, first.Device));
  auto* next = page.findChild<QPushButton*>("nextButton");
  QVERIFY(next && next->isEnabled());

  SLoop second(dir.filePath("second.img"));
  QVERIFY(!second.Device.isEmpty());
  // The new device is listed only once the hot-plug event has cleared and refilled the list.
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(list, second.Device), 20000);
  QTreeWidgetItem* kept = RowOf(list, first.Device);
  QVERIFY(kept);
  QCOMPARE(list->currentItem(), kept);
  QVERIFY(kept->isSelected());
  QVERIFY(next->isEnabled());
  QVERIFY(prompter.Shown.empty());
}

QTEST_MAIN(CDriveSelectionTest)
#include "DriveSelectionTest.moc"
