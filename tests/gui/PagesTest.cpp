// SPDX-License-Identifier: GPL-3.0-or-later
// The pages' logic, offscreen: the page-flow flags, the type tree and what Next prepares, the
// results tree's counts, checks and Find, the scan page's stop question, the single-instance lock.

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

#include "GuiTestSupport.h"
#include "fs/LogicalDisk.h"
#include "gui/FileTypePage.h"
#include "gui/HelpWindow.h"
#include "gui/MainPage.h"
#include "gui/ResultsPage.h"
#include "gui/ScanPage.h"
#include "gui/Startup.h"
#include "gui/Wizard.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tree/Regroup.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// A wizard writing its log into a temporary folder, with scripted boxes.
struct SFixture {
  // The order of the members matters: Wizard is built from Log and Prompter, so both must stand
  // above it. Destruction runs backwards, which removes the folder only after the log and the
  // wizard are gone.
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
  std::string LogText() const { return ReadFile(Dir.filePath("ornavel-log.txt")); }
};

// With a null parent the node comes back unattached, as a tree's root needs. Sizes are not summed
// upwards, and a count in a folder's name is plain text that the caller must keep right.
CNode* AddNode(CNode* parent, const char* name, bool folder, uint64_t size = 0) {
  auto* node = new CNode;
  node->SetName(name);
  node->Flags = folder ? kNodeFolder : 0;
  node->Size = size;
  if (parent) parent->InsertChild(node);
  return node;
}

// Compares the whole text of the first column at every depth. Null means that no item has that
// text, which the test of the other files relies on to show that an entry is absent.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
  const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.front();
}

}  // namespace

// Qt Test runs the private slots one by one, and the slot ending in _data supplies the rows for
// its namesake. Each case builds its own state, so none depends on what another left behind.
class CPagesTest : public QObject {
  Q_OBJECT
 private slots:
  void PageFlagsFollowBackHomeAndClose_data();
  void PageFlagsFollowBackHomeAndClose();
  void TypeTreeIsTriStateAndGatesNext();
  void NextBuildsScannersForAdvanced();
  void EmptyTypeChoiceIsRefused();
  void NextPreparesVolumeExtensions();
  void OtherFilesAreOfferedToVolumeScansOnly();
  void ResultsCountsChecksAndNext();
  void FindHonoursCaseAndEndsTheSearch();
  void StopQuestionHoldsThenEndsTheScan();
  void EscapeWhilePausedAsksNothing();
  void ScanPageCountsTheItemsFoundPerType();
  void SecondInstanceIsRefused();
  void HelpShowsTopicOrSaysItIsMissing();
};

// One row per way of leaving a page. Back and Home differ only for a page in the middle: Back
// shows it again, Home passes it by, and both end with the main page showing.
void CPagesTest::PageFlagsFollowBackHomeAndClose_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("middlePageShowsAgain");
  QTest::addColumn<bool>("mainPageShowsAgain");
  QTest::newRow("Back") << "back" << true << true;
  QTest::newRow("Home passes through every page to the main page") << "home" << false << true;
  QTest::newRow("closing a window ends the wizard") << "close" << false << false;
}

void CPagesTest::PageFlagsFollowBackHomeAndClose() {
  QFETCH(QString, action);
  QFETCH(bool, middlePageShowsAgain);
  QFETCH(bool, mainPageShowsAgain);
  SPageFlags flags;
  if (action == "back") flags.Back();
  if (action == "home") flags.Home();
  if (action == "close") flags.Close();
  // Both questions go to the same object, the middle page's first and the main page's after it. In
  // the Home row the first must answer false and the second still true, so asking the one must not
  // spoil the other.
  QCOMPARE(flags.PageShowsAgain(), middlePageShowsAgain);
  QCOMPARE(flags.MainPageShowsAgain(), mainPageShowsAgain);
  if (mainPageShowsAgain) {  // the main page starts clean again
    QVERIFY(!flags.ExitWizard);
    QVERIFY(!flags.ReturnHome);
  }
}

// Sets check marks on the items and reads the result from the page: a change to a leaf must travel
// up to its group and the root, and a change to a group must travel down to its leaves. Next
// follows whether anything is left checked.
void CPagesTest::TypeTreeIsTriStateAndGatesNext() {
  SFixture f;
  CFileTypePage page(f.Wizard);
  QTreeWidget* tree = page.Tree();
  QTreeWidgetItem* root = tree->topLevelItem(0);
  QTreeWidgetItem* photo = FindItem(tree, "Photo");
  QTreeWidgetItem* jpeg = FindItem(tree, "JPG, JPEG");
  QVERIFY(root && photo && jpeg);
  QCOMPARE(root->checkState(0), Qt::Checked);

  jpeg->setCheckState(0, Qt::Unchecked);
  QCOMPARE(photo->checkState(0), Qt::PartiallyChecked);
  QCOMPARE(root->checkState(0), Qt::PartiallyChecked);
  QVERIFY(page.NextButton()->isEnabled());
  const auto chosen = page.CheckedTypes();
  QVERIFY(std::find(chosen.begin(), chosen.end(), "JPG, JPEG") == chosen.end());
  // A new page has all the table's types checked, so clearing one leaves exactly one fewer.
  QCOMPARE(chosen.size(), FileTypeTable().size() - 1);

  // Clears the groups and not the root itself, so the root has to become unchecked by following
  // its children.
  for (int c = 0; c < root->childCount(); ++c)
    root->child(c)->setCheckState(0, Qt::Unchecked);
  QCOMPARE(root->checkState(0), Qt::Unchecked);
  QVERIFY(!page.NextButton()->isEnabled());
  QVERIFY(page.CheckedTypes().empty());

  // The way down: checking the group brings back the leaf that was cleared on its own at the
  // start.
  photo->setCheckState(0, Qt::Checked);
  QCOMPARE(jpeg->checkState(0), Qt::Checked);
  QVERIFY(page.NextButton()->isEnabled());

  page.BuildTree();  // what the page shows after the results page returns
  QCOMPARE(page.CheckedTypes().size(), FileTypeTable().size());
}

// Calls PrepareScan directly instead of clicking Next, then reads what it left in the wizard: the
// scanners, the opened source, the free-space choice, the chosen types and the log lines.
void CPagesTest::NextBuildsScannersForAdvanced() {
  SFixture f;
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = ORNAVEL_SOURCE_DIR "/samples/sample.img";
  recovery.SourceKind = ESourceKind::ImageFile;
  CFileTypePage page(f.Wizard);
  QTreeWidgetItem* root = page.Tree()->topLevelItem(0);
  // The root is cleared first so that Photo is the only group left checked; the log checks below
  // depend on that.
  root->setCheckState(0, Qt::Unchecked);
  FindItem(page.Tree(), "Photo")->setCheckState(0, Qt::Checked);
  // Asks isHidden because the page is never shown: isVisible would be false for a box on an
  // unshown page even when the mode offers it.
  QVERIFY(!page.FreeSpaceBox()->isHidden() && !page.FreeSpaceBox()->isChecked());
  page.FreeSpaceBox()->setChecked(true);
  QVERIFY(page.PrepareScan());
  QVERIFY(recovery.FreeSpaceOnly);
  QVERIFY(recovery.Scanners.ScannerCount() > 0);
  QVERIFY(recovery.Source);
  const std::string log = f.LogText();
  QVERIFY(log.find("File(s) Selection Page=") != std::string::npos);
  // Only Photo is checked, so an entry for JPG must be in the log and one for MP3 must not.
  QVERIFY(log.find("JPG ,\t") != std::string::npos);
  QVERIFY(log.find("MP3,\t") == std::string::npos);
  QVERIFY(log.find("\n file(s) is/are selected.\n") != std::string::npos);
  QVERIFY(log.find("signature(s) is/are added.\n\n") != std::string::npos);
  QCOMPARE(f.Wizard.ChosenTypes.front(), std::string("BMP"));
}

// Next is disabled while nothing is checked, so a click could not get here. Calling PrepareScan
// shows that it refuses by itself: one error box, and no source opened.
void CPagesTest::EmptyTypeChoiceIsRefused() {
  SFixture f;
  f.Wizard.Recovery.Mode = ERecoveryMode::Advanced;
  f.Wizard.Recovery.SourceName = ORNAVEL_SOURCE_DIR "/samples/sample.img";
  CFileTypePage page(f.Wizard);
  page.Tree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  QVERIFY(!page.PrepareScan());
  QCOMPARE(f.Prompter.Shown.size(), size_t(1));
  QCOMPARE(f.Prompter.Shown[0].Text, std::string("Please select file types."));
  QCOMPARE(f.Prompter.Shown[0].Caption, std::string("error"));
  QVERIFY(!f.Wizard.Recovery.Source);
}

// In the volume modes the choice of types reaches the reader as a set of file extensions and no
// signature scanners are built. The test unpacks a sample volume, opens it and follows one type
// with two extensions through PrepareScan.
void CPagesTest::NextPreparesVolumeExtensions() {
  SFixture f;
  const QString image = f.Dir.filePath("volume.img");
  QProcess gunzip;
  // Has to be set before start: gzip -dc writes the unpacked volume to standard output, and this
  // sends it into the image file.
  gunzip.setStandardOutputFile(image);
  gunzip.start("gzip", {"-dc", ORNAVEL_SOURCE_DIR "/samples/sample-volume.img.gz"});
  QVERIFY2(gunzip.waitForFinished() && gunzip.exitCode() == 0, "gzip is needed for the fixture");
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Deleted;
  recovery.SourceName = image.toStdString();
  // The reader is chosen by the file system found on the image and is opened before the page is
  // built, because the page and PrepareScan work on the reader already in the recovery. OpenVolume
  // answers 1 when it succeeds.
  recovery.Reader = MakeReader(VolumeFileSystemName(recovery.SourceName));
  QVERIFY(recovery.Reader && recovery.Reader->OpenVolume(recovery.SourceName) == 1);
  CFileTypePage page(f.Wizard);
  QVERIFY(page.FreeSpaceBox()->isHidden());  // the volume modes read the records, not free space
  page.Tree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  FindItem(page.Tree(), "TIF, TIFF")->setCheckState(0, Qt::Checked);
  QVERIFY(page.PrepareScan());
  // The single entry "TIF, TIFF" is split into two extensions.
  QCOMPARE(f.Wizard.TypeExtensions, (std::vector<std::string>{"TIF", "TIFF"}));
  // Looked up in small letters here and in capitals on the next line: the reader's set must find
  // an extension in either case.
  QVERIFY(recovery.Reader->Extensions().count("tif"));
  QVERIFY(recovery.Reader->Extensions().count("TIFF"));
  QVERIFY(!recovery.Reader->Extensions().count("jpg"));
  QVERIFY(recovery.Scanners.Empty());  // a volume scan builds no scanners
}

// Checks the entry for other files three ways: absent without a volume reader, offered but
// unchecked with one, and, chosen alone, turned into the rule that keeps files of unlisted types.
void CPagesTest::OtherFilesAreOfferedToVolumeScansOnly() {
  {
    SFixture f;  // Recover Advanced: carving knows files by their signatures only
    CFileTypePage page(f.Wizard);
    QVERIFY(!FindItem(page.Tree(), kOtherFilesName));
  }
  SFixture f;
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Formatted;
  // The reader is never opened: the page needs it only to offer the entry and to receive the
  // extensions.
  recovery.Reader = MakeReader("FAT32");
  CFileTypePage page(f.Wizard);
  QTreeWidgetItem* other = FindItem(page.Tree(), kOtherFilesName);
  QVERIFY(other);
  QCOMPARE(other->checkState(0), Qt::Unchecked);  // the media types alone, unless asked
  QCOMPARE(page.CheckedTypes().size(), FileTypeTable().size());
  // Clearing the root first leaves the other files as the only choice, so the list of types holds
  // that one name.
  page.Tree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  other->setCheckState(0, Qt::Checked);
  QCOMPARE(page.CheckedTypes(), (std::vector<std::string>{kOtherFilesName}));
  QVERIFY(page.NextButton()->isEnabled());
  QVERIFY(page.PrepareScan());
  QCOMPARE(f.Wizard.TypeExtensions, (std::vector<std::string>{kAnyExtension}));
  QVERIFY(recovery.Reader->KeepsOtherFiles());
  // With only the other files chosen, a name counts as unselected when its extension belongs to a
  // listed type that is unchecked. So report.pdf, of no listed type, is kept, while photo.jpg is
  // turned down.
  QVERIFY(!recovery.Reader->HasUnselectedExtension("report.pdf"));
  QVERIFY(recovery.Reader->HasUnselectedExtension("photo.jpg"));
  page.BuildTree();  // back from the results page: unchecked again
  QCOMPARE(FindItem(page.Tree(), kOtherFilesName)->checkState(0), Qt::Unchecked);
}

// Root / JPG [3] {IMG_1.JPG 2000, b.jpg 1024, empty.jpg 0} / PNG [1] {a.png 500}, from a session.
struct SResultsFixture : SFixture {
  // Shortcuts into the tree handed to the wizard; they stay usable only while that tree is in
  // place.
  CNode *Jpg, *Png, *Img1, *Exact, *Empty;
  SResultsFixture() {
    CNode* root = AddNode(nullptr, "Root", true);
    Png = AddNode(root, "PNG [1]", true);
    AddNode(Png, "a.png", false, 500);
    Jpg = AddNode(root, "JPG [3]", true);
    Empty = AddNode(Jpg, "empty.jpg", false, 0);
    Exact = AddNode(Jpg, "b.jpg", false, 1024);
    Img1 = AddNode(Jpg, "IMG_1.JPG", false, 2000);
    // Done in the constructor, because a results page built on this fixture expects the finished
    // tree.
    Wizard.Recovery.Tree.Reset(root);
    Wizard.Recovery.Mode = ERecoveryMode::Advanced;
  }
};

// Follows the check marks from the tree nodes to the saved totals, the folder view, the item list
// and the Next button. Toggle changes a node as a click on its box would; the last part goes
// through the list's model instead.
void CPagesTest::ResultsCountsChecksAndNext() {
  SResultsFixture f;
  CResultsPage page(f.Wizard, true);
  QCoreApplication::processEvents();  // the first display
  QCOMPARE(page.Totals().Folders, 2u);
  QCOMPARE(page.Totals().Files, 4u);
  // 2000 + 1024 + 0 + 500 bytes. The two folders are JPG and PNG; the root is not counted.
  QCOMPARE(page.Totals().Bytes, uint64_t(3524));
  auto* next = page.findChild<QPushButton*>("nextButton");
  QVERIFY(!next->isEnabled());

  page.Toggle(f.Empty);  // only an empty file: nothing to save
  QCOMPARE(f.Wizard.Recovery.Save.FilesSelected, 1u);
  QVERIFY(!next->isEnabled());
  // Persistent indexes, because they are read again after several toggles and a plain index is not
  // meant to be kept across changes to the model.
  const QPersistentModelIndex jpgItem = FindRow(page.FolderTree(), "JPG [3]");
  const QPersistentModelIndex rootItem = page.FolderTree()->model()->index(0, 0);
  const auto state = [](const QModelIndex& index) {
    return index.data(Qt::CheckStateRole).value<Qt::CheckState>();
  };
  QCOMPARE(state(jpgItem), Qt::PartiallyChecked);
  QCOMPARE(state(rootItem), Qt::PartiallyChecked);

  page.Toggle(f.Jpg);  // a partly checked folder is marked: it unchecks
  QCOMPARE(state(jpgItem), Qt::Unchecked);
  QCOMPARE(f.Wizard.Recovery.Save.FilesSelected, 0u);
  page.Toggle(f.Jpg);
  QCOMPARE(state(jpgItem), Qt::Checked);
  QCOMPARE(f.Wizard.Recovery.Save.FilesSelected, 3u);
  QCOMPARE(f.Wizard.Recovery.Save.FoldersSelected, 1u);
  // 2000 + 1024 + 0 bytes for the three files in JPG; the empty one adds to the number of files
  // but not to the size.
  QCOMPARE(f.Wizard.Recovery.Save.BytesSelected, uint64_t(3024));
  QVERIFY(next->isEnabled());
  QCOMPARE(state(rootItem), Qt::PartiallyChecked);

  // A click on a list row's box goes the same way.
  page.ShowFolder(f.Jpg);
  QTreeView* list = page.ItemList();
  QCOMPARE(ShownRows(list), 3);
  const QModelIndex row = FindRow(list, "IMG_1.JPG");
  // Writes the check state through the model, the way a view's check box does, and expects the
  // node, the folder's mark and the totals to follow: 3024 - 2000 leaves 1024 bytes.
  QVERIFY(list->model()->setData(row, Qt::Unchecked, Qt::CheckStateRole));
  QCOMPARE(f.Img1->Checked, uint8_t(0));
  QCOMPARE(state(jpgItem), Qt::PartiallyChecked);
  QCOMPARE(f.Wizard.Recovery.Save.BytesSelected, uint64_t(1024));
}

// Find goes to the first match and FindNext to each one after it. When none is left, FindNext
// answers false, tells the user so and disables its button.
void CPagesTest::FindHonoursCaseAndEndsTheSearch() {
  SResultsFixture f;
  CResultsPage page(f.Wizard, true);
  QCoreApplication::processEvents();
  SFindQuery query;
  query.Pattern = "*.jpg";
  query.MatchCase = true;
  QVERIFY(page.Find(query));  // b.jpg and empty.jpg, not IMG_1.JPG
  QVERIFY(page.FindNext());
  QVERIFY(!page.FindNext());
  QCOMPARE(f.Prompter.Shown.back().Text, std::string("Finding of files completed."));
  QVERIFY(!page.findChild<QPushButton*>("findNextButton")->isEnabled());

  query.MatchCase = false;
  // The question mark stands for one character, so with case ignored the pattern matches IMG_1.JPG
  // alone. Find must also open the folder holding the match, since no folder was shown beforehand.
  query.Pattern = "img_?.jpg";
  QVERIFY(page.Find(query));
  QCOMPARE(page.ShownFolder(), f.Jpg);
  QCOMPARE(page.ItemList()->currentIndex().data().toString(), QString("IMG_1.JPG"));

  query.Pattern = "b.jpg";  // exactly 1 KB: neither at least nor at most 1 KB
  query.BySize = true;
  query.LimitBytes = 1024;
  for (ESizeRelation relation : {ESizeRelation::AtLeast, ESizeRelation::AtMost}) {
    query.Relation = relation;
    // Emptied before each search so that the box of the round before cannot pass for this one's.
    f.Prompter.Shown.clear();
    QVERIFY(!page.Find(query));
    QCOMPARE(f.Prompter.Shown.back().Text, std::string("No items match your search"));
  }
}

// Answers the stop question with No and then with Yes while a real scan runs. After No the
// position must go on growing; after Yes the page must close by itself with part of the drive
// unread and the abort in the log.
void CPagesTest::StopQuestionHoldsThenEndsTheScan() {
  SFixture f;
  // A sparse image large enough that the scan is still running when the questions come.
  const QString image = f.Dir.filePath("large.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    // Writing one byte at offset 8 GiB - 1 makes the file 8589934592 bytes long while hardly any
    // of it takes up space on a file system with sparse files.
    out.seekp((int64_t(8) << 30) - 1);
    out.put('\0');
  }
  // A drive's scan logs its abort (an image file's does not): the image behind a loop device.
  QProcess losetup;
  losetup.start("losetup", {"--find", "--show", "--read-only", image});
  QVERIFY2(losetup.waitForFinished() && losetup.exitCode() == 0,
           "losetup (as root) is needed to scan a drive");
  // losetup prints the path of the device it picked, followed by a line end that must not become
  // part of the source name.
  const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
  // Detaches in a destructor because a failed check returns from the test at once. Declared before
  // the page, it runs after the page is destroyed.
  struct SDetach {
    QString Device;
    ~SDetach() { QProcess::execute("losetup", {"-d", Device}); }
  } detach{device};
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = device.toStdString();
  recovery.SourceKind = ESourceKind::Device;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, f.Log);
  CScanPage page(f.Wizard, nullptr, f.Prompter);
  page.show();
  // Waits for the first progress, so that the question meets a scan that is under way.
  QTRY_VERIFY(page.Run().CurrentUnits() > 0);

  // The answer has to be in place before Stop, which asks and gets its reply before it returns.
  f.Prompter.Answers = {EAnswer::No};
  page.Stop();
  QCOMPARE(f.Prompter.Shown.back().Text, std::string("Do you want to stop the current process?"));
  QCOMPARE(f.Prompter.Shown.back().Caption, std::string("Confirmation"));
  // No must leave the gate at 1, the value with which the scan goes on.
  QCOMPARE(page.Run().Gate().KeepRunning.load(), 1);
  const uint64_t before = page.Run().CurrentUnits();
  QTRY_VERIFY(page.Run().CurrentUnits() > before);  // No: the scan goes on

  f.Prompter.Answers = {EAnswer::Yes};
  page.Stop();
  QVERIFY(page.Stopped());
  QVERIFY(!page.findChild<QPushButton*>("stopButton")->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 10000);  // closes about a second after the end
  // Fewer units read than the total shows that the scan was cut short and did not simply reach the
  // end.
  QVERIFY(page.Run().CurrentUnits() < page.Run().TotalUnits());
  QVERIFY(f.LogText().find("Scanning process Aborted at ") != std::string::npos);
}

// Presses Escape twice on a scan of an image file: while paused it must neither ask nor close the
// page, and once resumed it must ask and, on Yes, end the scan.
void CPagesTest::EscapeWhilePausedAsksNothing() {
  SFixture f;
  const QString image = f.Dir.filePath("large.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    // Again 8 GiB with a single byte written, so that the scan cannot finish before the keys are
    // pressed.
    out.seekp((int64_t(8) << 30) - 1);
    out.put('\0');
  }
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, f.Log);
  CScanPage page(f.Wizard, nullptr, f.Prompter);
  page.show();
  QTRY_VERIFY(page.Run().CurrentUnits() > 0);
  page.Pause();
  QTest::keyClick(&page, Qt::Key_Escape);
  QVERIFY(f.Prompter.Shown.empty());
  QVERIFY(page.isVisible());
  page.Resume();
  f.Prompter.Answers = {EAnswer::Yes};
  QTest::keyClick(&page, Qt::Key_Escape);  // running: Escape asks like Stop
  // Exactly one box in all, so the first Escape left none behind.
  QCOMPARE(f.Prompter.Shown.size(), size_t(1));
  QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 10000);
  // An image file's stopped scan writes no abort line.
  QVERIFY(f.LogText().find("Aborted") == std::string::npos);
}

// The page counts each type's items as they come; at the end each type folder's count is shown.
void CPagesTest::ScanPageCountsTheItemsFoundPerType() {
  SFixture f;
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = ORNAVEL_SOURCE_DIR "/samples/sample.img";
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG", "PNG"}, f.Log);
  CScanPage page(f.Wizard, nullptr, f.Prompter);
  page.show();
  auto* counts = page.findChild<QLabel*>("typeCounts");
  // Read straight after show, before the events that bring in results are handled: the label is
  // already there but has no text yet.
  QVERIFY(counts && counts->isVisible() && counts->text().isEmpty());
  // The page closes by itself when the scan ends. Only then are the folder names in the tree final
  // and fit to be compared with the label.
  QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 20000);
  QStringList expected;
  // The expected text is made from the folder names: in "JPG[8]" the opening bracket becomes a
  // space and the closing one goes, which gives "JPG 8".
  for (const CNode* type = recovery.Tree.Root()->FirstChild; type; type = type->Next)
    expected << QString::fromStdString(type->Name).replace('[', ' ').remove(']');  // "JPG[8]"
  QVERIFY(expected.size() == 2);
  QStringList shown = counts->text().split(QString::fromUtf8(" \u00b7 "));
  // Both lists are sorted, so the order of the types in the label does not matter.
  expected.sort();
  shown.sort();
  QCOMPARE(shown, expected);
}

// The lock lasts as long as the object that acquired it. Resetting the first lets the third
// succeed although the second, which was refused, still exists: a refused lock holds nothing.
void CPagesTest::SecondInstanceIsRefused() {
  QTemporaryDir dir;
  auto first = std::make_unique<CInstanceLock>(dir.path());
  QCOMPARE(first->Result(), CInstanceLock::EResult::Acquired);
  CInstanceLock second(dir.path());
  QCOMPARE(second.Result(), CInstanceLock::EResult::AlreadyRunning);
  first.reset();
  CInstanceLock third(dir.path());
  QCOMPARE(third.Result(), CInstanceLock::EResult::Acquired);
}

void CPagesTest::HelpShowsTopicOrSaysItIsMissing() {
  SFixture f;
  QString asked;
  // Takes the place of the help window and only records the topic, so F1 can be checked without
  // opening anything.
  f.Wizard.HelpOpener = [&](const QString& topic, QWidget*) { asked = topic; };
  CMainPage main(f.Wizard);
  main.show();
  QApplication::setActiveWindow(&main);
  // The key press has to wait until the window is active, since activation comes only as events
  // are handled.
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QTest::keyClick(&main, Qt::Key_F1);
  QCOMPARE(asked, QString("overview"));

  CHelpWindow help;
  help.ShowTopic("no_such_topic");
  QVERIFY(help.findChild<QTextBrowser*>("helpBrowser")->toPlainText().contains("Topic not found"));
  // Checked only when the help pages are built into the program's resources; without them just the
  // message for a missing topic is tested.
  if (QFile::exists(":/help/overview.html")) {
    help.ShowTopic("overview");
    QVERIFY(!help.findChild<QTextBrowser*>("helpBrowser")->toPlainText().contains("not found"));
  }
}

QTEST_MAIN(CPagesTest)
#include "PagesTest.moc"
