// SPDX-License-Identifier: GPL-3.0-or-later
// The destination page, offscreen: the path field's rules, Compress Data, the checks of Save
// against real destinations (a small tmpfs, a loop device that is also the source, a path one
// character too long), Back / Home / close, and the pie chart; the rename dialog's rules and
// answers, also when a save's worker thread asks.

#include <sys/mount.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "GuiTestSupport.h"
#include "gui/DestinationPage.h"
#include "gui/InputNameDialog.h"
#include "gui/QtBridge.h"
#include "gui/SavePage.h"
#include "gui/Wizard.h"
#include "pages/Destination.h"
#include "save/NameConflicts.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Drives the destination page, the save page, the pie chart and the rename dialog through their
// widgets, and checks what they show and leave behind. The page tests share one pattern: a
// fixture's wizard carries the recovery data and the flags that pages read and set, while its
// scripted prompter supplies the answers and records the boxes in Shown. Run and SMounted provide
// real file systems for the refusals, and TypedAndChecked enters a path as a user would. The chart
// and rename tests need no wizard; the last one uses the real Qt prompter across two threads.
struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() {
    Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString());
    // 1536 bytes are 1.5 x 1024, which the destination page shows as "1.50 KB". Setting the totals
    // directly saves the destination tests from building a tree.
    Wizard.Recovery.Save.BytesSelected = 1536;
    Wizard.Recovery.Save.FilesSelected = 2;
  }
};

// Runs a command; its output when it fails.
QString Run(const QString& program, const QStringList& arguments, bool* ok) {
  QProcess process;
  // A program that cannot be started needs no check of its own: waitForFinished then returns
  // false, just as it does after the 30 seconds, and ok becomes false.
  process.start(program, arguments);
  *ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0;
  // Trimmed because the output may be used as a value: losetup prints the loop device's name with
  // a line break after it.
  return *ok ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
             : program + ": " + process.errorString() + " " + process.readAllStandardError();
}

// A file system mounted for one test, unmounted (and its loop device detached) afterwards.
struct SMounted {
  QString Point, Loop;
  bool Mounted = false;
  // Runs on an early return from a failed check too. The mount goes first, since it keeps the loop
  // device in use. Declare an SMounted after the fixture, so that it is destroyed before the
  // temporary folder that holds the mount point and the image.
  ~SMounted() {
    if (Mounted) umount2(Point.toLocal8Bit().constData(), MNT_DETACH);
    bool ok = false;
    if (!Loop.isEmpty()) Run("losetup", {"-d", Loop}, &ok);
  }
};

// Types the path key by key, so the field's rules run on each partial path as well as on the whole
// one. The label returned is the one left after the last key.
QString TypedAndChecked(CDummyDlg& page, const QString& text) {
  page.PathField()->clear();
  QTest::keyClicks(page.PathField(), text);
  return page.AvailableLabel()->text();
}

}  // namespace

class CSavePagesTest : public QObject {
  Q_OBJECT
 private slots:
  void DestinationPageOpensWithNothingChosen();
  void PathFieldDecidesSave_data();
  void PathFieldDecidesSave();
  void CompressDataFollowsTheBox();
  void SaveRefusesAFullDestination();
  void SaveRefusesTheSourceDrive();
  void SaveRefusesAPathOneCharacterTooLong();
  void SaveWithoutAFolderReturnsToResults();
  void BackHomeAndClose();
  void PieChartShowsWhatStaysFree();
  void SavePageStopQuestion_data();
  void SavePageStopQuestion();
  void RenameDialogTexts_data();
  void RenameDialogTexts();
  void RenameDialogRefusesForbiddenLastCharacters();
  void RenameDialogAnswers_data();
  void RenameDialogAnswers();
  void RenameDialogAskedFromAWorkerThread();
};

void CSavePagesTest::DestinationPageOpensWithNothingChosen() {
  SFixture f;
  f.Wizard.Recovery.Save.CompressOutput = true;  // left over from an earlier save
  CDummyDlg page(f.Wizard);
  // Building the page is enough to reset the option: nothing has been clicked or typed yet.
  QVERIFY(!f.Wizard.Recovery.Save.CompressOutput);
  QVERIFY(!page.CompressBox()->isChecked());
  QCOMPARE(page.CompressBox()->text(), QString("Compress Data"));
  QCOMPARE(page.PathField()->text(), QString());
  QCOMPARE(page.PathField()->placeholderText(),
           QString("Enter the destination location to save data..."));
  QVERIFY(!page.SaveButton()->isEnabled());
  QVERIFY(page.Pie()->IsEmpty());
  QCOMPARE(page.AvailableLabel()->text(), QString("Available Disk Space : N/A"));
  QCOMPARE(page.SelectedLabel()->text(), QString("Selected Data Size : 1.50 KB"));
}

void CSavePagesTest::PathFieldDecidesSave_data() {
  QTest::addColumn<QString>("typed");  // "%1" stands for a temporary folder
  QTest::addColumn<bool>("saveEnabled");
  QTest::newRow("an existing folder") << "%1" << true;
  QTest::newRow("with a final separator") << "%1/" << true;
  // The system would take doubled separators as the same folder, so this row pins a rule of the
  // field itself. The same goes for ".", which exists but is not an absolute path.
  QTest::newRow("doubled separators") << "%1//" << false;
  QTest::newRow("a folder that does not exist") << "%1/missing" << false;
  QTest::newRow("a file") << "%1/ornavel-log.txt" << false;
  QTest::newRow("a relative path") << "." << false;
}

void CSavePagesTest::PathFieldDecidesSave() {
  QFETCH(QString, typed);
  QFETCH(bool, saveEnabled);
  SFixture f;
  f.Log.Append("x");  // the log file exists: a file, not a folder
  CDummyDlg page(f.Wizard);
  // arg is called only on rows that hold "%1", because QString::arg prints a warning when there is
  // no place marker to fill.
  const QString available =
      TypedAndChecked(page, typed.contains("%1") ? typed.arg(f.Dir.path()) : typed);
  QCOMPARE(page.SaveButton()->isEnabled(), saveEnabled);
  // Button, chart and label must change together: a path that turns Save off also empties the
  // chart and puts the free space back to N/A.
  QCOMPARE(page.Pie()->IsEmpty(), !saveEnabled);
  QCOMPARE(available == "Available Disk Space : N/A", !saveEnabled);
  // Emptied again: the placeholder shows and Save is off.
  page.PathField()->clear();
  QVERIFY(!page.SaveButton()->isEnabled());
}

void CSavePagesTest::CompressDataFollowsTheBox() {
  SFixture f;
  CDummyDlg page(f.Wizard);
  page.show();
  // The click lands 8 pixels from the left edge, on the tick box. The middle of a wide check box
  // can lie beyond its text, where a click does nothing.
  QTest::mouseClick(page.CompressBox(), Qt::LeftButton, {},
                    QPoint(8, page.CompressBox()->height() / 2));
  QVERIFY(f.Wizard.Recovery.Save.CompressOutput);
  QTest::mouseClick(page.CompressBox(), Qt::LeftButton, {},
                    QPoint(8, page.CompressBox()->height() / 2));
  QVERIFY(!f.Wizard.Recovery.Save.CompressOutput);
}

void CSavePagesTest::SaveRefusesAFullDestination() {
  if (geteuid() != 0) QFAIL("mounting a tmpfs needs root");
  SFixture f;
  SMounted tmpfs;
  tmpfs.Point = f.Dir.filePath("small");
  QVERIFY(QDir().mkpath(tmpfs.Point));
  // The result is stored in Mounted at once, so the destructor knows whether there is anything to
  // unmount, and errno is read before another call can change it.
  tmpfs.Mounted = mount("tmpfs", tmpfs.Point.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") == 0;
  QVERIFY2(tmpfs.Mounted, strerror(errno));
  // The source lies outside the tmpfs, so the refusal under test is the one about space and not
  // the one about the source drive.
  f.Wizard.Recovery.SourceName = ORNAVEL_SOURCE_DIR "/samples/sample.img";
  CDummyDlg page(f.Wizard);
  TypedAndChecked(page, tmpfs.Point);
  QCOMPARE(page.AvailableLabel()->text(), QString("Available Disk Space : 1.00 MB"));
  QCOMPARE(page.Pie()->Label(), tmpfs.Point);

  // 1048577 bytes against the 1048576 of the empty tmpfs. The value changes after the page was
  // built, so this also shows that Save goes by the current selection and not by one read at the
  // start.
  f.Wizard.Recovery.Save.BytesSelected = 1024 * 1024 + 1;  // one byte more than is free
  page.Save();
  QCOMPARE(f.Prompter.Shown.size(), size_t(1));
  QCOMPARE(f.Prompter.Shown[0].Text,
           std::string("Selected destination drive does not have enough free disk space"));
  QCOMPARE(f.Prompter.Shown[0].Caption, std::string("Information"));
  QVERIFY(!f.Wizard.Flags.BackToResults);
  // The refusal must come before anything is created: no output folder may be left on the
  // destination.
  QVERIFY(QDir(tmpfs.Point).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
  // The box text begins with "Selected", so the word's absence shows that the refusal was not
  // written to the log.
  QVERIFY(ReadFile(f.Dir.filePath("ornavel-log.txt")).find("Selected") == std::string::npos);
}

void CSavePagesTest::SaveRefusesTheSourceDrive() {
  if (geteuid() != 0) QFAIL("loop devices and mounts need root");
  SFixture f;
  const QString image = f.Dir.filePath("volume.img");
  bool ok = false;
  QString out = Run("truncate", {"-s", "4M", image}, &ok);
  QVERIFY2(ok, qPrintable(out));
  // -F lets mkfs work on a plain file, which is not a block device. The file must have its size
  // first, as the file system is laid out to fit it.
  out = Run("mkfs.ext2", {"-q", "-F", image}, &ok);
  QVERIFY2(ok, qPrintable(out));
  SMounted volume;
  // -f picks a free loop device and --show prints its name, which becomes the mount source, the
  // recovery source and the device to detach. It is attached read-only, so the mount below has to
  // be read-only as well.
  volume.Loop = Run("losetup", {"-r", "-f", "--show", image}, &ok);
  QVERIFY2(ok, qPrintable(volume.Loop));
  volume.Point = f.Dir.filePath("mnt");
  QVERIFY(QDir().mkpath(volume.Point));
  volume.Mounted = mount(volume.Loop.toLocal8Bit().constData(),
                         volume.Point.toLocal8Bit().constData(), "ext2", MS_RDONLY, "") == 0;
  QVERIFY2(volume.Mounted, strerror(errno));

  // Recovering the loop device, saving onto it: refused.
  f.Wizard.Recovery.SourceName = volume.Loop.toStdString();
  f.Wizard.Recovery.SourceKind = ESourceKind::Device;
  CDummyDlg page(f.Wizard);
  // mkfs.ext2 creates lost+found itself, so the read-only volume already has a folder to choose.
  // Being a subfolder, it also shows that the check finds the drive beneath a path and does not
  // just compare mount points.
  TypedAndChecked(page, volume.Point + "/lost+found");
  // The field accepts the folder; the source drive is refused only when Save runs.
  QVERIFY(page.SaveButton()->isEnabled());
  page.Save();
  QCOMPARE(f.Prompter.Shown.size(), size_t(1));
  QCOMPARE(f.Prompter.Shown[0].Text, std::string(kSameDrive));
  QCOMPARE(f.Prompter.Shown[0].Caption, std::string("Information"));
  QVERIFY(!f.Wizard.Flags.BackToResults);
}

void CSavePagesTest::SaveRefusesAPathOneCharacterTooLong() {
  SFixture f;
  // A folder whose path, with its final separator, has 151 characters.
  QString path = f.Dir.path();
  // Each turn adds 11 characters, a separator and ten letters, and keeps every folder name short.
  // From a temporary path of 30 characters, ten turns give 140; the last part then adds a
  // separator and 150 - 140 - 1 = 9 letters, which makes 150.
  while (path.size() < 150 - 11)
    path += "/" + QString(10, QChar('d'));
  path += "/" + QString(150 - path.size() - 1, QChar('e'));
  // The extra 1 is the final separator, which is not in path itself but counts towards the length.
  QCOMPARE(path.size() + 1, 151);
  QVERIFY(QDir().mkpath(path));
  f.Wizard.Recovery.SourceName = ORNAVEL_SOURCE_DIR "/samples/sample.img";
  CDummyDlg page(f.Wizard);
  TypedAndChecked(page, path);
  page.Save();
  QCOMPARE(f.Prompter.Shown.size(), size_t(1));
  QCOMPARE(f.Prompter.Shown[0].Text,
           std::string("Selected saving path is too long to proceed.\nPlease select another "
                       "location to continue saving."));
  QVERIFY(!f.Wizard.Flags.BackToResults);
}

void CSavePagesTest::SaveWithoutAFolderReturnsToResults() {
  SFixture f;
  CDummyDlg page(f.Wizard);
  // Save is called directly, because the button is disabled while the field is empty and could not
  // be clicked.
  page.Save();  // the placeholder is showing
  QVERIFY(f.Wizard.Flags.BackToResults);
  QVERIFY(f.Prompter.Shown.empty());
}

void CSavePagesTest::BackHomeAndClose() {
  SFixture f;
  {
    CDummyDlg page(f.Wizard);
    page.show();
    // Set beforehand so that the check proves Back clears the flag, not merely that it was never
    // set.
    f.Wizard.Flags.ExitWizard = true;
    QTest::mouseClick(page.findChild<QPushButton*>("backButton"), Qt::LeftButton);
    QVERIFY(!f.Wizard.Flags.ExitWizard && !f.Wizard.Flags.ReturnHome);
    QVERIFY(!page.isVisible());
  }
  {
    CDummyDlg page(f.Wizard);
    page.show();
    QTest::mouseClick(page.findChild<QPushButton*>("homeButton"), Qt::LeftButton);
    QVERIFY(f.Wizard.Flags.ExitWizard && f.Wizard.Flags.ReturnHome);
  }
  // Clears the flags that Home has just set; otherwise the checks on the closing page would see
  // its leftovers.
  f.Wizard.Flags.Back();
  {
    CDummyDlg page(f.Wizard);
    page.show();
    // One answer for each attempt to close: after No the page must stay open with its flags
    // untouched, after Yes it closes and asks to exit without returning home.
    f.Prompter.Answers = {EAnswer::No, EAnswer::Yes};
    page.close();
    QCOMPARE(f.Prompter.Shown.back().Text, std::string("Do you want to close the application?"));
    QCOMPARE(f.Prompter.Shown.back().Caption, std::string("Confirmation"));
    QVERIFY(page.isVisible() && !f.Wizard.Flags.ExitWizard);
    page.close();
    QVERIFY(!page.isVisible() && f.Wizard.Flags.ExitWizard && !f.Wizard.Flags.ReturnHome);
  }
}

void CSavePagesTest::PieChartShowsWhatStaysFree() {
  // Both palettes are tried because the colours are read from the drawn pixels, which must come
  // out right on a dark window and on a light one.
  for (const bool dark : {false, true}) {
    CPieChart pie;
    QPalette colours;
    colours.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(240, 240, 240));
    colours.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    colours.setColor(QPalette::Highlight, QColor(42, 130, 218));
    pie.setPalette(colours);
    pie.resize(200, 200);
    pie.SetSpace("/media/card", 1000, 250);  // three quarters stay free
    // 250 of 1000 are selected, so 750 stay free: 750 / 1000 x 360 = 270 degrees.
    QCOMPARE(pie.SliceDegrees(), 270);
    QVERIFY(!pie.IsEmpty());
    const QImage image = pie.grab().toImage();
    // The disc sits at the top, centred; the slice runs clockwise from twelve o'clock, so the
    // upper right quarter is free space and the upper left one is the selection.
    const int side = qMin(200 - 8, 200 - 3 * (pie.fontMetrics().height() + 4) - 8);
    const QPoint centre(100, 4 + side / 2);
    // A quarter of the side along both axes is about 0.35 of the side from the centre, well inside
    // the radius of 0.5, so neither point falls on the edge of the disc.
    const int r = side / 4;
    const QColor free = image.pixelColor(centre + QPoint(r, -r));
    const QColor selected = image.pixelColor(centre + QPoint(-r, -r));
    // The free colour only has to be clearly green, so its exact shade may differ between
    // palettes. The selection must be exactly the palette's highlight colour.
    QVERIFY2(free.green() > free.red() + 50 && free.green() > free.blue() + 50,
             qPrintable(free.name()));
    QCOMPARE(selected, QColor(42, 130, 218));
    pie.SetSpace("/media/card", 1000, 2000);  // does not fit: no slice
    QCOMPARE(pie.SliceDegrees(), 0);
    pie.Clear();
    QVERIFY(pie.IsEmpty());
  }
}

void CSavePagesTest::SavePageStopQuestion_data() {
  QTest::addColumn<bool>("stop");
  QTest::newRow("Stop, then No: the save goes on to its end") << false;
  QTest::newRow("Stop, then Yes: the save ends as aborted") << true;
}

void CSavePagesTest::SavePageStopQuestion() {
  QFETCH(bool, stop);
  SFixture f;
  // Forty carved JPEGs of 20 KB over an image file.
  const QString image = f.Dir.filePath("source.img");
  {
    // The inner block closes the file, and so flushes it, before the image is opened as the
    // source.
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4 << 20, 'x'));
  }
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.Source = std::make_unique<CPhysicalDisk>();
  QVERIFY(recovery.Source->Open(recovery.SourceName, ESourceKind::ImageFile));
  recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  // Each item is 40 sectors of 512 bytes, so steps of 40 put them end to end: the last one ends at
  // sector 1600, byte 819200, inside the 4 MiB image.
  for (int k = 0; k < 40; ++k)
    AddCarvedItem(recovery.Tree.Root(), "JPG", k * 40, 20480, number);
  FinishCarvedTree(recovery.Tree.Root());
  SetChecked(recovery.Tree.Root(), true);
  recovery.Save.SetSelection(RecountSelection(recovery.Tree.Root()));
  const QString destination = f.Dir.filePath("out");
  QVERIFY(QDir().mkpath(destination));
  recovery.Save.DestinationPath = destination.toStdString() + "/";
  QStringList opened;
  f.Wizard.DestinationOpener = [&](const QUrl& folder) { opened << folder.toLocalFile(); };
  // The one scripted answer is for the question that Stop asks; Pause and Resume ask nothing.
  f.Prompter.Answers = {stop ? EAnswer::Yes : EAnswer::No};

  {
    CSaveMainDlg page(f.Wizard);
    // The worker starts with the page and then waits in its first report until this thread
    // handles events: the question comes while it is held there.
    page.show();
    // Held once its type folder exists: its first report comes before the first item is written.
    const auto typeFolderMade = [&] {
      // Looks two levels down: first for the folder this save made in the destination, then for
      // any folder inside that one.
      for (const QFileInfo& save :
           QDir(destination).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QDir(save.filePath()).isEmpty(QDir::Dirs | QDir::NoDotAndDotDot)) return true;
      return false;
    };
    // Plain sleeps on purpose: QTest::qWait would handle events, let the worker's first report
    // through, and the save could be over before Stop is pressed. The wait gives up after 10
    // seconds.
    for (int waited = 0; !typeFolderMade() && waited < 10000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY(typeFolderMade());
    page.Pause();
    QVERIFY(page.findChild<QPushButton*>("resumeButton")->isVisibleTo(&page));
    // While paused, Stop is disabled, so the test has to resume before it can stop.
    QVERIFY(!page.findChild<QPushButton*>("stopButton")->isEnabled());
    page.Resume();
    QVERIFY(page.findChild<QPushButton*>("pauseButton")->isVisibleTo(&page));
    page.Stop();
    QCOMPARE(f.Prompter.Shown.at(0).Text, std::string("Do you want to stop the current process?"));
    QCOMPARE(f.Prompter.Shown.at(0).Caption, std::string("Confirmation"));
    auto* finish = page.findChild<QPushButton*>("finishButton");
    // This wait handles events again, which releases the held worker and lets the save run to its
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), 20000);
    page.findChild<QPushButton*>("openFolderButton")->click();
    finish->click();
    QVERIFY(!page.isVisible());
  }  // the page waits for its worker, which may still be finishing the folder after a stop
  // Cuts each outcome box down to its first sentence, as the count and folder vary. Comparing the
  // whole list also proves that exactly one outcome was shown.
  std::vector<std::string> ends;
  for (const auto& box : f.Prompter.Shown)
    if (box.Text.rfind("Saving process", 0) == 0)
      ends.push_back(box.Text.substr(0, box.Text.find('.') + 1));
  QCOMPARE(ends, std::vector<std::string>{stop ? "Saving process Aborted."
                                               : "Saving process completed."});
  QVERIFY(f.Wizard.Flags.BackToResults);
  // The new folder can be opened, whatever it holds.
  QCOMPARE(opened.size(), qsizetype(1));
  QVERIFY2(opened[0].startsWith(destination + "/Ornavel "), qPrintable(opened[0]));
  qsizetype written = 0;
  for (QDirIterator it(opened[0], QDir::Files, QDirIterator::Subdirectories); it.hasNext();
       it.next())
    ++written;
  // A stop takes effect between type folders: the one folder being written is finished.
  QCOMPARE(written, qsizetype(40));
  const std::string log = ReadFile(f.Dir.filePath("ornavel-log.txt"));
  // Comparing with stop checks both ways: the line must be in the log after a stop and must be
  // missing after a full save.
  QCOMPARE(log.find("Saving process Aborted.\n") != std::string::npos, stop);
  QVERIFY(log.find("File Saving Page=") != std::string::npos);
}

void CSavePagesTest::RenameDialogTexts_data() {
  QTest::addColumn<uint>("code");
  QTest::addColumn<QString>("reason");
  // Two codes lead to each reason, so the rows cover both members of each pair.
  QTest::newRow("file exists") << 80u << "name already exists, please enter new name.";
  QTest::newRow("folder exists") << 183u << "name already exists, please enter new name.";
  QTest::newRow("path not found") << 3u << "name too long to save, please enter new name.";
  QTest::newRow("name too long") << 206u << "name too long to save, please enter new name.";
}

void CSavePagesTest::RenameDialogTexts() {
  QFETCH(uint, code);
  QFETCH(QString, reason);
  CScriptedPrompter boxes;
  CInputNameDialog dialog({CInputName::kCaption, CInputName::LabelFor(code), "IMG_0001.JPG", code},
                          boxes);
  QCOMPARE(dialog.windowTitle(), QString("File Rename"));
  QCOMPARE(dialog.findChild<QLabel*>("renameReason")->text(), reason);
  QCOMPARE(dialog.findChild<QLineEdit*>("existingName")->text(), QString("IMG_0001.JPG"));
  QVERIFY(dialog.findChild<QLineEdit*>("existingName")->isReadOnly());
  // The old name is shown in a field of its own and the new one starts empty, so there is nothing
  // to rename to yet.
  QVERIFY(!dialog.RenameButton()->isEnabled());
  QCOMPARE(dialog.NewName()->maxLength(), 40);
}

void CSavePagesTest::RenameDialogRefusesForbiddenLastCharacters() {
  CScriptedPrompter boxes;
  CInputNameDialog dialog({CInputName::kCaption, "", "photo.jpeg", 80}, boxes);
  dialog.show();
  // a, space, b: the space is refused with the box and taken out again.
  QTest::keyClicks(dialog.NewName(), "a b");
  QCOMPARE(dialog.NewName()->text(), QString("ab"));
  QCOMPARE(boxes.Shown.size(), size_t(1));
  QCOMPARE(boxes.Shown[0].Text, std::string("A file/ folder cannot contain following special "
                                            "characters:\n\\/ : * ? \" < > | "));
  QCOMPARE(boxes.Shown[0].Caption, std::string("Error"));
  QVERIFY(dialog.RenameButton()->isEnabled());
  // Ten characters, each typed after an allowed "x". Each one must be taken out again and raise
  // one box, which with the box from "a b" makes the 11 counted below.
  for (const char forbidden : std::string(" \"*/:<>?\\|")) {
    dialog.NewName()->setText("x");
    QTest::keyClicks(dialog.NewName(), QString(QChar(forbidden)));
    QCOMPARE(dialog.NewName()->text(), QString("x"));
  }
  QCOMPARE(boxes.Shown.size(), size_t(11));
  // Pasted with a forbidden character inside and an allowed last one: taken as it is.
  dialog.NewName()->setText("a*b");
  QCOMPARE(dialog.NewName()->text(), QString("a*b"));
  QVERIFY(dialog.RenameButton()->isEnabled());
  dialog.NewName()->clear();
  QVERIFY(!dialog.RenameButton()->isEnabled());
  // Still 11: neither the pasted text nor emptying the field raised a box.
  QCOMPARE(boxes.Shown.size(), size_t(11));
}

void CSavePagesTest::RenameDialogAnswers_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("choice");
  QTest::newRow("Rename") << "renameButton" << int(ENameChoice::Rename);
  QTest::newRow("Skip") << "skipButton" << int(ENameChoice::Skip);
  QTest::newRow("Skip All") << "skipAllButton" << int(ENameChoice::SkipAll);
  QTest::newRow("Rename All") << "renameAllButton" << int(ENameChoice::RenameAll);
  // The empty button name marks the row that presses Escape instead of clicking. Closing the
  // dialog that way has to count as Skip, so the item is passed over and not renamed.
  QTest::newRow("Escape") << "" << int(ENameChoice::Skip);
}

void CSavePagesTest::RenameDialogAnswers() {
  QFETCH(QString, button);
  QFETCH(int, choice);
  CScriptedPrompter boxes;
  CInputNameDialog dialog({CInputName::kCaption, "", "photo.jpeg", 80}, boxes);
  dialog.show();
  // A name is typed on every row, so the other choices are tested with text in the field too.
  QTest::keyClicks(dialog.NewName(), "holiday");
  if (button.isEmpty())
    QTest::keyClick(&dialog, Qt::Key_Escape);
  else
    QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(int(dialog.Answer().Choice), choice);
  if (choice == int(ENameChoice::Rename)) {
    QCOMPARE(dialog.Answer().NewName, std::string("holiday"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // What the save makes of it: the old extension after the typed name.
    QCOMPARE(CInputName::RenamedTo(dialog.Answer().NewName, "photo.jpeg"),
             std::string("holiday.jpeg"));
  }
}

void CSavePagesTest::RenameDialogAskedFromAWorkerThread() {
  // The dialog runs its own modal loop on the GUI thread while the worker waits for the answer:
  // the steps act from a timer inside that loop.
  CQtPrompter prompter;
  // Written by the worker and read here only after join, so it needs no lock. The flag beside it
  // is atomic because this thread reads it while the worker is still running.
  SNameAnswer answer;
  std::atomic<bool> answered{false};
  CStepRunner steps;
  steps.Add(
      "the rename dialog",
      [] { return qobject_cast<CInputNameDialog*>(QApplication::activeModalWidget()); },
      [] {
        auto* dialog = qobject_cast<CInputNameDialog*>(QApplication::activeModalWidget());
        QCOMPARE(dialog->findChild<QLineEdit*>("existingName")->text(), QString("DCIM"));
        // The refused space opens a box in the middle of the typing, so the remaining letters
        // arrive only after the next step has closed it.
        QTest::keyClicks(dialog->NewName(), "DCIM old");  // the space is refused with a box
      });
  steps.Add(
      "the special-character box",
      [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
      [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QCOMPARE(box->windowTitle(), QString("Error"));
        QVERIFY(box->text().startsWith("A file/ folder cannot contain"));
        box->button(QMessageBox::Ok)->click();
      });
  // Waits for the full text and not just for the dialog, which is active again as soon as the box
  // closes, possibly before "old" is typed. "DCIM old" without its space is "DCIMold".
  steps.Add(
      "the name typed",
      [] {
        auto* dialog = qobject_cast<CInputNameDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->NewName()->text() == "DCIMold";
      },
      [] {
        auto* dialog = qobject_cast<CInputNameDialog*>(QApplication::activeModalWidget());
        QTest::mouseClick(dialog->RenameButton(), Qt::LeftButton);
      });
  // Started before the worker, so the steps are already waiting when the dialog opens and blocks
  // this thread in its own loop.
  steps.Start(10000);
  std::thread worker([&] {
    answer = prompter.AskNewName({CInputName::kCaption, CInputName::LabelFor(183), "DCIM", 183});
    answered = true;
  });
  // Waiting here keeps the GUI thread handling events, without which the dialog could never open;
  // calling join straight away would leave both threads waiting for each other. A failed step also
  // ends the wait.
  QTRY_VERIFY_WITH_TIMEOUT(answered || !steps.Failure().isEmpty(), 30000);
  worker.join();
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QCOMPARE(int(answer.Choice), int(ENameChoice::Rename));
  QCOMPARE(answer.NewName, std::string("DCIMold"));
}

QTEST_MAIN(CSavePagesTest)
#include "SavePagesTest.moc"
