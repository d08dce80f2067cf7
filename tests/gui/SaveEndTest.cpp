// SPDX-License-Identifier: GPL-3.0-or-later
// How the save page ends: one outcome text with the count and the folder, the items not saved
// whole under Details, an Open folder button, and a full destination named as a failure.

#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "GuiTestSupport.h"
#include "gui/SavePage.h"
#include "gui/Wizard.h"
#include "storage/StorageMedia.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Runs real saves of carved items through the save page and checks what the page ends with: the
// outcome text, the details and the folder button. Carve fills the wizard's recovery with a
// source, a tree and a selection, so it has to come before RunSave, which drives the page to
// Finish and returns an SEnd for the test to compare. The temporary folder holds the log, the
// image and the destination, and is declared first so that it is removed last. Opened folders are
// recorded in Opened through the wizard's DestinationOpener.
struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  QList<QUrl> Opened;
  SFixture() {
    Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString());
    Wizard.DestinationOpener = [this](const QUrl& folder) { Opened << folder; };
  }
  // Carved JPEGs of that many bytes at those sectors of a 4 MiB image file cut to imageBytes.
  bool Carve(const std::vector<uint64_t>& sectors, uint64_t size, qint64 imageBytes = 4 << 20) {
    const QString image = Dir.filePath("source.img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray(imageBytes, 'x'));
    // Closing flushes QFile's buffer, so the disk opened below reads the image at its full size.
    file.close();
    CRecovery& recovery = Wizard.Recovery;
    recovery.Mode = ERecoveryMode::Advanced;
    recovery.SourceName = image.toStdString();
    recovery.Source = std::make_unique<CPhysicalDisk>();
    if (!recovery.Source->Open(recovery.SourceName, ESourceKind::ImageFile)) return false;
    recovery.Tree.Reset(NewCarvedRoot());
    uint64_t number = 0;
    for (const uint64_t sector : sectors)
      AddCarvedItem(recovery.Tree.Root(), "JPG", sector, size, number);
    // The order matters: the items must all be in the tree before the root is checked, and the
    // selection is counted from the checked tree, so an earlier count would give the save the
    // wrong totals.
    FinishCarvedTree(recovery.Tree.Root());
    SetChecked(recovery.Tree.Root(), true);
    recovery.Save.SetSelection(RecountSelection(recovery.Tree.Root()));
    return true;
  }
};

// What the finished page shows.
struct SEnd {
  QString Text;
  bool DetailsOffered = false;
  QString Details;
  bool OpenOffered = false;
  QString Target;
};

// Runs the save page into destination until Finish can be pressed, opens the folder if offered,
// and closes the page with Finish; the finished page is kept as a screenshot.
SEnd RunSave(SFixture& f, const QString& destination, const QString& screenshot) {
  f.Wizard.Recovery.Save.DestinationPath = destination.toStdString();
  SEnd end;
  CSaveMainDlg page(f.Wizard);
  page.show();
  auto* finish = page.findChild<QPushButton*>("finishButton");
  // QTRY_VERIFY_WITH_TIMEOUT leaves its function with a bare return, which does not compile in one
  // that returns a value, so it sits in a void lambda. A timeout marks the test failed, but
  // RunSave still goes on.
  [&] { QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), 20000); }();
  end.Text = page.findChild<QLabel*>("outcomeText")->text();
  auto* details = page.findChild<QPushButton*>("detailsButton");
  // isVisibleTo asks whether the button itself is unhidden within the page, whatever the state of
  // the window around it.
  end.DetailsOffered = details->isVisibleTo(&page);
  if (end.DetailsOffered) details->click();
  end.Details = page.findChild<QPlainTextEdit*>("outcomeDetails")->toPlainText();
  auto* open = page.findChild<QPushButton*>("openFolderButton");
  end.OpenOffered = open->isVisibleTo(&page);
  SaveScreenshot(&page, screenshot);
  // The click goes through DestinationOpener, so the folder lands in f.Opened, where the tests
  // look for exactly one entry.
  if (end.OpenOffered) open->click();
  end.Target = QString::fromStdString(page.Run().TargetFolder().string());
  finish->click();
  return end;
}

}  // namespace

class CSaveEndTest : public QObject {
  Q_OBJECT
 private slots:
  void WholeSaveSaysHowManyAndWhereAndOpensTheFolder();
  void AnItemCutShortIsListed();
  void AFullDestinationIsAFailureNotAStop();
};

// A size of 20480 bytes is 40 sectors of 512, so the items cover sectors 0-39, 100-139 and
// 200-239: no overlap, and all well inside the 8192 sectors of the image.
void CSaveEndTest::WholeSaveSaysHowManyAndWhereAndOpensTheFolder() {
  SFixture f;
  QVERIFY(f.Carve({0, 100, 200}, 20480));
  const QString destination = f.Dir.filePath("out");
  QVERIFY(QDir().mkpath(destination));
  const SEnd end = RunSave(f, destination, "save-end-whole");
  // The save makes its own folder inside the destination. Only the start of its name is fixed
  // here, so the full path for the later checks is taken from the page's run.
  QVERIFY2(end.Target.startsWith(destination + "/Ornavel "), qPrintable(end.Target));
  QCOMPARE(end.Text, "Saving process completed. Saved 3 files to " + end.Target + ".");
  QVERIFY(!end.DetailsOffered);
  QVERIFY(end.OpenOffered);
  QCOMPARE(f.Opened, QList<QUrl>{QUrl::fromLocalFile(end.Target)});
}

void CSaveEndTest::AnItemCutShortIsListed() {
  SFixture f;
  // The second item starts 4 KiB before the end of the image: the rest of it is zeros.
  QVERIFY(f.Carve({0, 8184}, 20480));
  const QString destination = f.Dir.filePath("out");
  QVERIFY(QDir().mkpath(destination));
  const SEnd end = RunSave(f, destination, "save-end-cut");
  // The short item still counts among the 2 saved files and is then named again as incomplete.
  QCOMPARE(end.Text, "Saving process incomplete. Saved 2 files to " + end.Target +
                         ". 1 file is incomplete (zeros where the source gave no bytes).");
  QVERIFY(end.DetailsOffered);
  // Sector 8184 starts at byte 4190208, which leaves 4096 bytes up to the end at 4194304. Of the
  // item's 20480 bytes, 20480 - 4096 = 16384 have no source, and that is the number listed.
  QVERIFY2(end.Details.startsWith("JPG[2]/file#2.JPG: incomplete, 16384 of its 20480 bytes"),
           qPrintable(end.Details));
  QCOMPARE(f.Opened, QList<QUrl>{QUrl::fromLocalFile(end.Target)});
}

// Eight items of 20480 bytes need 163840 bytes, but the tmpfs holds 65536: three fit whole
// (61440), a fourth would need 81920. The save thus runs out of room partway, with some files
// written and others left out.
void CSaveEndTest::AFullDestinationIsAFailureNotAStop() {
  if (geteuid() != 0) QFAIL("mounting a tmpfs needs root");
  SFixture f;
  QVERIFY(f.Carve({0, 100, 200, 300, 400, 500, 600, 700}, 20480));
  const QString point = f.Dir.filePath("full");
  QVERIFY(QDir().mkpath(point));
  QVERIFY(mount("tmpfs", point.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0);
  const SEnd end = RunSave(f, point, "save-end-full");
  const std::string log = ReadFile(f.Dir.filePath("ornavel-log.txt"));
  // Unmounted before the first check on the result, because a failing QVERIFY returns at once and
  // would leave the tmpfs mounted inside the temporary folder. The log lies outside the mount.
  umount2(point.toLocal8Bit().constData(), MNT_DETACH);
  // The text stops at "file#" so that the test does not depend on which item is the first to find
  // no room. The number of files saved is left open in the next check for the same reason.
  QVERIFY2(end.Text.startsWith("The save failed: the destination is full (No space left on "
                               "device); left out: JPG[8]/file#"),
           qPrintable(end.Text));
  QVERIFY2(end.Text.contains(" files saved to " + end.Target + " before it ended."),
           qPrintable(end.Text));
  // "Aborted" is the word for a save the user stopped, so it must appear neither in the page, nor
  // in a box, nor in the log.
  QVERIFY(!end.Text.contains("Aborted"));
  for (const auto& box : f.Prompter.Shown)
    QVERIFY2(box.Text.find("Aborted") == std::string::npos, box.Text.c_str());
  QVERIFY(log.find("Aborted") == std::string::npos);
  QVERIFY(log.find("The save failed: the destination is full") != std::string::npos);
  QVERIFY(end.DetailsOffered);
  QVERIFY2(end.Details.contains(": not saved, No space left on device"), qPrintable(end.Details));
  QVERIFY(end.OpenOffered);  // what fitted is there
}

QTEST_MAIN(CSaveEndTest)
#include "SaveEndTest.moc"
