// SPDX-License-Identifier: GPL-3.0-or-later
// Enter on every page, offscreen: on the page and on each of its buttons it presses nothing, so
// no page is left by Enter (Back was the first button, and so the default, on most pages).

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>

#include "GuiTestSupport.h"
#include "gui/DestinationPage.h"
#include "gui/DrivePage.h"
#include "gui/FileTypePage.h"
#include "gui/MainPage.h"
#include "gui/ScanPage.h"
#include "gui/Wizard.h"
#include "scan/FileTypeTable.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
};

// A scan of a sparse image large enough to be still running while the keys are pressed.
std::unique_ptr<CSkinPage> RunningScan(SFixture& f) {
  const QString image = f.Dir.filePath("large.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    out.seekp((int64_t(8) << 30) - 1);
    out.put('\0');
  }
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, f.Log);
  return std::make_unique<CScanPage>(f.Wizard, nullptr, f.Prompter);
}

}  // namespace

class CEnterStaysTest : public QObject {
  Q_OBJECT
 private slots:
  void EnterLeavesNoPage_data();
  void EnterLeavesNoPage();
};

using FPageMaker = std::function<std::unique_ptr<CSkinPage>(SFixture&)>;
Q_DECLARE_METATYPE(FPageMaker)

void CEnterStaysTest::EnterLeavesNoPage_data() {
  QTest::addColumn<FPageMaker>("make");
  QTest::newRow("main") << FPageMaker(
      [](SFixture& f) { return std::make_unique<CMainPage>(f.Wizard); });
  QTest::newRow("file types") << FPageMaker([](SFixture& f) {
    f.Wizard.Recovery.Mode = ERecoveryMode::Advanced;
    return std::make_unique<CFileTypePage>(f.Wizard);
  });
  for (ERecoveryMode mode : {ERecoveryMode::Deleted, ERecoveryMode::Advanced})
    QTest::newRow(mode == ERecoveryMode::Deleted ? "drives, deleted" : "drives, advanced")
        << FPageMaker([mode](SFixture& f) { return std::make_unique<CDrivePage>(f.Wizard, mode); });
  QTest::newRow("destination") << FPageMaker(
      [](SFixture& f) { return std::make_unique<CDummyDlg>(f.Wizard); });
  QTest::newRow("scan") << FPageMaker(RunningScan);
}

void CEnterStaysTest::EnterLeavesNoPage() {
  QFETCH(FPageMaker, make);
  SFixture f;
  std::unique_ptr<CSkinPage> page = make(f);
  page->show();
  QVERIFY(QTest::qWaitForWindowExposed(page.get()));
  const auto buttons = page->findChildren<QPushButton*>();
  QVERIFY(!buttons.isEmpty());
  QTest::keyClick(page.get(), Qt::Key_Return);
  QTest::keyClick(page.get(), Qt::Key_Enter);
  for (QPushButton* button : buttons) {
    if (!button->isVisible() || !button->isEnabled()) continue;
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QVERIFY2(page->isVisible(), qPrintable(button->objectName()));
    QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
  }
  QVERIFY(page->isVisible());
  QVERIFY(!f.Wizard.Flags.ExitWizard && !f.Wizard.Flags.ReturnHome);
  QVERIFY(f.Prompter.Shown.empty());  // nor a question, such as Stop's

  if (auto* scan = qobject_cast<CScanPage*>(page.get())) {
    QVERIFY(scan->Run().Running());  // not paused by Enter either
    f.Prompter.Answers = {EAnswer::Yes};
    scan->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!scan->isVisible(), 10000);
  }
}

QTEST_MAIN(CEnterStaysTest)
#include "EnterStaysTest.moc"
