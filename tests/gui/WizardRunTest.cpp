// SPDX-License-Identifier: GPL-3.0-or-later
// The whole wizard on an X server, driven through its widgets: Recover Advanced, the sample disk
// image opened from the drive page, Photo chosen, the scan, Find, a preview, checked items saved
// into a ZIP archive and then into a folder (the two compared), and Home. Then a disk image made
// of the sample (as a loop device) through the image page and scanned, and a recovery session
// saved and reopened as `ornavel FILE.srs` does. Every page is saved as a screenshot under
// <build>/screenshots.

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <map>
#include <thread>

#include "GuiTestSupport.h"
#include "gui/DiskImagePage.h"
#include "gui/FoundTreeModel.h"
#include "gui/MainPage.h"
#include "gui/QtBridge.h"
#include "gui/ResultsPage.h"
#include "gui/Skin.h"
#include "gui/Wizard.h"
#include "save/NameConflicts.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

template <typename T = QWidget>
T* Modal(const char* objectName) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->objectName() == objectName && modal->isVisible() ? qobject_cast<T*>(modal)
                                                                          : nullptr;
}

void Click(const char* objectName) {
  auto* button = qobject_cast<QAbstractButton*>(FindVisible(objectName));
  QVERIFY2(button, objectName);
  QTest::mouseClick(button, Qt::LeftButton);
}

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(60, 60, 64));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
  dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
  // A desktop's dark theme sets the shades too: frames and check box edges are drawn in them.
  dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  dark.setColor(QPalette::Light, QColor(90, 90, 96));
  dark.setColor(QPalette::Midlight, QColor(75, 75, 80));
  dark.setColor(QPalette::Mid, QColor(110, 110, 116));
  dark.setColor(QPalette::Dark, QColor(140, 140, 146));
  dark.setColor(QPalette::Shadow, QColor(10, 10, 10));
  return dark;
}

// Next has opened the destination page: the folder typed in, Compress Data as asked, Save, and
// the save page to its end. Screenshots are named after the kind of save.
void AddSaveSteps(CStepRunner& steps, const QString& folder, bool compress, const QString& kind) {
  steps.Add(
      "the destination page (" + kind + ")", [] { return Modal("destinationPage"); },
      [=] {
        auto* path = qobject_cast<QLineEdit*>(FindVisible("destinationPath"));
        QVERIFY(path);
        QVERIFY(!FindVisible("saveButton")->isEnabled());
        path->setFocus();
        QTest::keyClicks(path, folder);
        QVERIFY(FindVisible("saveButton")->isEnabled());
        if (compress) {
          Click("compressData");
          QVERIFY(qobject_cast<QAbstractButton*>(FindVisible("compressData"))->isChecked());
        }
        SaveScreenshot(Modal("destinationPage"), "destination-" + kind);
        const QPalette light = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        QApplication::processEvents();
        SaveScreenshot(Modal("destinationPage"), "destination-dark-" + kind);
        QApplication::setPalette(light);
        Click("saveButton");
      });
  // A small save can end before a poll sees its page alone: the end box then shows over it.
  steps.Add(
      "the save page (" + kind + ")",
      [] {
        return Modal("savePage") || (Modal<QMessageBox>("messageBox") && FindVisible("savePage"));
      },
      [=] { SaveScreenshot(FindVisible("savePage"), "save-running-" + kind); });
  steps.Add(
      "the end of the save (" + kind + ")",
      [] {
        auto* box = Modal<QMessageBox>("messageBox");
        return box && box->text().startsWith("Saving process completed. Saved ");
      },
      [=] {
        // The finished page with its box over it, as the screen shows them.
        QWidget* page = FindVisible("savePage");
        QWidget* box = Modal<QMessageBox>("messageBox");
        const QRect area = page->frameGeometry().united(box->frameGeometry());
        QDir(ORNAVEL_BINARY_DIR).mkpath("screenshots");
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString(ORNAVEL_BINARY_DIR) + "/screenshots/save-done-" + kind + ".png");
        Modal<QMessageBox>("messageBox")->button(QMessageBox::Ok)->click();
      });
  steps.Add(
      "the finished save page (" + kind + ")",
      [] {
        auto* finish = qobject_cast<QPushButton*>(FindVisible("finishButton"));
        return Modal("savePage") && finish && finish->isEnabled();
      },
      [=] {
        SaveScreenshot(FindVisible("savePage"), "save-end-" + kind);
        Click("openFolderButton");
        Click("finishButton");
      });
}

// Every file below a folder by its path inside it, with its bytes.
std::map<QString, QByteArray> FilesBelow(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) files[QDir(folder).relativeFilePath(path)] = file.readAll();
  }
  return files;
}

// The sample image attached read-only as a loop device, detached when the test ends.
struct SLoopDevice {
  QString Device;
  SLoopDevice() {
    QProcess losetup;
    losetup.start("losetup",
                  {"--find", "--show", "--read-only", ORNAVEL_SOURCE_DIR "/samples/sample.img"});
    if (losetup.waitForFinished() && losetup.exitCode() == 0)
      Device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
  }
  ~SLoopDevice() {
    if (!Device.isEmpty()) QProcess::execute("losetup", {"-d", Device});
  }
};

// Whether the drive page lists the device: a loop device attached just before the page opened
// may come only with the page's refresh on its hot-plug event.
bool DriveListed(const QString& device) {
  auto* list = qobject_cast<QTreeWidget*>(FindVisible("driveList"));
  return Modal("drivePage") && !FindVisible("loadingDrives") && list &&
         !list->findItems(device, Qt::MatchEndsWith, 0).isEmpty();
}

// Selects the drive page's row of the device.
void SelectDrive(const QString& device) {
  auto* list = qobject_cast<QTreeWidget*>(FindVisible("driveList"));
  QVERIFY(list);
  const auto rows = list->findItems(device, Qt::MatchEndsWith, 0);
  QVERIFY2(rows.size() == 1, qPrintable(device + " is not listed on the drive page"));
  list->setCurrentItem(rows.front());
}

// Types the path into the file dialog that is showing and accepts it.
void AcceptFileDialog(const QString& path) {
  auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  QVERIFY(files);
  auto* name = files->findChild<QLineEdit*>("fileNameEdit");
  QVERIFY(name);
  name->setText(path);
  // Accepted directly: Return would race the dialog's completer and folder model.
  static_cast<QDialog*>(files)->accept();
}

// Photo only on the file-type page, then Next.
void ChoosePhotos() {
  auto* tree = qobject_cast<QTreeWidget*>(FindVisible("typeTree"));
  QVERIFY(tree);
  tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  QTreeWidgetItem* photo = tree->findItems("Photo", Qt::MatchExactly | Qt::MatchRecursive).front();
  photo->setCheckState(0, Qt::Checked);
  Click("nextButton");
}

bool ResultsFilled() {
  auto* tree = qobject_cast<QTreeView*>(FindVisible("folderTree"));
  return Modal("resultsPage") && tree && ShownRows(tree) > 0;
}

bool BoxSays(const char* text) {
  auto* box = Modal<QMessageBox>("messageBox");
  return box && box->text() == text;
}

void CloseBox() {
  Modal<QMessageBox>("messageBox")->button(QMessageBox::Ok)->click();
}

// Leaving results of a scan asks about the session first: No.
void AddNoSessionStep(CStepRunner& steps) {
  steps.Add(
      "the session question", [] { return BoxSays("Do you want to save recovery session?"); },
      [] { Modal<QMessageBox>("messageBox")->button(QMessageBox::No)->click(); });
}

// Every item below the root as "path size start end-mark", in tree order.
QStringList Items(const CNode* root) {
  QStringList items;
  std::function<void(const CNode*, const QString&)> walk = [&](const CNode* folder,
                                                               const QString& path) {
    for (const CNode* node = folder->FirstChild; node; node = node->Next) {
      const QString name = path + "/" + QString::fromStdString(node->Name);
      items << QString("%1 %2 %3 %4")
                   .arg(name)
                   .arg(node->Size)
                   .arg(node->Start)
                   .arg(ItemEndText(node->End));
      walk(node, name);
    }
  };
  if (root) walk(root, "");
  return items;
}

}  // namespace

class CWizardRunTest : public QObject {
  Q_OBJECT
 private slots:
  void RecoversPhotosFromTheSampleImage();
  void RenameDialogAskedByASave();
  void CreatesADiskImageAndScansIt();
  void SavesASessionAndReopensItFromTheCommandLine();
};

void CWizardRunTest::RecoversPhotosFromTheSampleImage() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(PageFont());
  QTemporaryDir dir;
  const QString output = dir.filePath("recovered");
  QVERIFY(QDir().mkpath(output));
  const QString zipOutput = dir.filePath("compressed");
  QVERIFY(QDir().mkpath(zipOutput));
  CQtPrompter prompter;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CWizard wizard(log, prompter);
  wizard.PreviewFolder = dir.filePath("preview");
  QStringList opened;  // what each save would have shown in the file manager
  wizard.DestinationOpener = [&](const QUrl& folder) { opened << folder.toLocalFile(); };
  const QPalette light = QApplication::palette();
  uint32_t filesFound = 0;

  CMainPage main(wizard);
  CStepRunner steps;
  steps.Add(
      "the main page", [&] { return main.isVisible(); },
      [&] {
        SaveScreenshot(&main, "main");
        Click("recoverAdvanced");
      });
  steps.Add(
      "the drive page, listed", [] { return Modal("drivePage") && !FindVisible("loadingDrives"); },
      [] {
        SaveScreenshot(Modal("drivePage"), "drive");
        Click("openDiskImage");
      });
  steps.Add(
      "the image file dialog",
      [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
      [] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(ORNAVEL_SOURCE_DIR "/samples/sample.img");
        QTest::keyClick(name, Qt::Key_Return);
      });
  steps.Add(
      "the file-type page", [] { return Modal("fileTypePage"); },
      [] {
        auto* tree = qobject_cast<QTreeWidget*>(FindVisible("typeTree"));
        tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QTreeWidgetItem* photo =
            tree->findItems("Photo", Qt::MatchExactly | Qt::MatchRecursive).front();
        photo->setCheckState(0, Qt::Checked);
        tree->setCurrentItem(photo);
        SaveScreenshot(Modal("fileTypePage"), "filetypes");
        Click("nextButton");
      });
  steps.Add(
      "the scan page", [] { return Modal("scanPage"); },
      [] { SaveScreenshot(Modal("scanPage"), "scan"); });
  steps.Add("the results page, filled", ResultsFilled, [&] {
    auto* results = Modal<CResultsPage>("resultsPage");
    filesFound = results->Totals().Files;
    auto* tree = results->FolderTree();
    // Check the JPEG folder, the way a click on its box does.
    const QModelIndex jpg = FindRow(tree, "JPG", Qt::MatchStartsWith);
    QVERIFY(jpg.isValid());
    QVERIFY(tree->model()->setData(jpg, Qt::Checked, Qt::CheckStateRole));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(jpg).center());
    QCOMPARE(results->ShownFolder()->Name.substr(0, 3), std::string("JPG"));
    SaveScreenshot(results, "results");
    QApplication::setPalette(DarkPalette());
    QApplication::processEvents();
    SaveScreenshot(results, "results-dark");
    QApplication::setPalette(light);
    Click("findButton");
  });
  steps.Add(
      "the find dialog", [] { return Modal("findDialog"); },
      [] {
        auto* pattern = qobject_cast<QLineEdit*>(FindVisible("findPattern"));
        QTest::keyClicks(pattern, "*.jpg");
        SaveScreenshot(Modal("findDialog"), "find");
        Click("findNow");
      });
  steps.Add(
      "the found item selected",
      [] {
        auto* list = qobject_cast<QTreeView*>(FindVisible("itemList"));
        return Modal("resultsPage") && list && list->currentIndex().isValid();
      },
      [] {
        // Enter on a file previews it.
        auto* list = qobject_cast<QTreeView*>(FindVisible("itemList"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
      });
  steps.Add(
      "the image preview", [] { return FindVisible("imagePreview"); },
      [] {
        QWidget* preview = FindVisible("imagePreview");
        SaveScreenshot(preview, "preview");
        preview->close();
        Click("nextButton");
      });
  AddSaveSteps(steps, zipOutput, true, "zip");
  steps.Add(
      "the results page, for a folder save", [] { return Modal("resultsPage"); },
      [] { Click("nextButton"); });
  AddSaveSteps(steps, output, false, "folder");
  steps.Add(
      "the results page again", [] { return Modal("resultsPage"); }, [] { Click("homeButton"); });
  AddNoSessionStep(steps);
  steps.Add(
      "the main page again", [&] { return Modal("mainPage") && main.isVisible(); },
      [&] { main.reject(); });
  steps.Start();
  main.RunModal();

  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QVERIFY(filesFound >= 8);  // the sample's photos, each found end to end
  QStringList saved;
  QDirIterator it(output, {"*.JPG"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    saved << it.next();
  QVERIFY2(saved.size() >= 6, qPrintable(saved.join(", ")));

  // The folder holding the archive and then the new folder were opened; the archive holds what
  // the folder does, byte for byte, under the same paths.
  QCOMPARE(opened.size(), 2);
  QCOMPARE(opened[0], zipOutput);
  const QStringList archives = QDir(zipOutput).entryList({"Ornavel *.zip"}, QDir::Files);
  QCOMPARE(archives.size(), qsizetype(1));
  QVERIFY2(opened[1].startsWith(output + "/Ornavel ") && QFileInfo(opened[1]).isDir(),
           qPrintable(opened[1]));
  const QString unpacked = dir.filePath("unpacked");
  QVERIFY(QDir().mkpath(unpacked));
  QProcess unzip;
  unzip.start("unzip", {"-qq", QDir(zipOutput).filePath(archives[0]), "-d", unpacked});
  QVERIFY2(unzip.waitForFinished(60000) && unzip.exitStatus() == QProcess::NormalExit &&
               unzip.exitCode() == 0,
           qPrintable("unzip: " + unzip.errorString() + unzip.readAllStandardError()));
  const auto fromZip = FilesBelow(unpacked);
  const auto fromFolder = FilesBelow(opened[1]);
  QCOMPARE(fromZip.size(), size_t(saved.size()));
  QVERIFY(fromZip == fromFolder);
  const std::string text = ReadFile(dir.filePath("ornavel-log.txt"));
  for (const char* line :
       {"Exhustive scan is selected\n\n", "File(s) Selection Page=", "File Processing Page=",
        "\nRecover Data Page=", "Selected File(s)", "File Saving Page="})
    QVERIFY2(text.find(line) != std::string::npos, line);
  QVERIFY(text.find("sample.img is selected") != std::string::npos);
  // Each save logs its selection twice: on Save on the destination page and as its page opens.
  size_t selections = 0;
  for (size_t at = text.find("Selected File(s)      : ["); at != std::string::npos;
       at = text.find("Selected File(s)      : [", at + 1))
    ++selections;
  QCOMPARE(selections, size_t(4));
}

// The rename dialog on a real X server, asked from a thread as the save's worker asks it.
void CWizardRunTest::RenameDialogAskedByASave() {
  CQtPrompter prompter;
  SNameAnswer answer;
  std::atomic<bool> answered{false};
  CStepRunner steps;
  steps.Add(
      "the rename dialog", [] { return Modal("inputNameDialog"); },
      [] {
        auto* name = qobject_cast<QLineEdit*>(FindVisible("newName"));
        QVERIFY(name);
        QTest::keyClicks(name, "holiday");
        SaveScreenshot(Modal("inputNameDialog"), "rename");
        Click("renameAllButton");
      });
  steps.Start();
  std::thread worker([&] {
    answer =
        prompter.AskNewName({CInputName::kCaption, CInputName::LabelFor(80), "IMG_0001.JPG", 80});
    answered = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(answered || !steps.Failure().isEmpty(), 60000);
  worker.join();
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QCOMPARE(int(answer.Choice), int(ENameChoice::RenameAll));
}

void CWizardRunTest::CreatesADiskImageAndScansIt() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(PageFont());
  SLoopDevice loop;
  QVERIFY2(!loop.Device.isEmpty(), "losetup (as root) is needed to copy a drive");
  QTemporaryDir dir;
  const QString image = dir.filePath("copy.img");
  CQtPrompter prompter;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CWizard wizard(log, prompter);
  wizard.PreviewFolder = dir.filePath("preview");
  uint32_t filesFound = 0;

  CMainPage main(wizard);
  CStepRunner steps;
  steps.Add(
      "the main page", [&] { return main.isVisible(); }, [] { Click("recoverAdvanced"); });
  steps.Add(
      "the drive page, listing " + loop.Device, [&] { return DriveListed(loop.Device); },
      [&] {
        auto* create = qobject_cast<QPushButton*>(FindVisible("createDiskImage"));
        QVERIFY(create && !create->isEnabled());  // nothing selected yet
        SelectDrive(loop.Device);
        QVERIFY(create->isEnabled());
        SaveScreenshot(Modal("drivePage"), "drive-create-image");
        Click("createDiskImage");
      });
  steps.Add(
      "the image file dialog", [] { return Modal<QFileDialog>("imageFileDialog"); },
      [&] {
        auto* files = Modal<QFileDialog>("imageFileDialog");
        // The default name is offered, with the image extension.
        QVERIFY(files->selectedFiles().front().contains("/Ornavel Image File, "));
        QCOMPARE(files->defaultSuffix(), QString("img"));
        SaveScreenshot(files, "image-file");
        AcceptFileDialog(image);
      });
  // A 2 MiB copy can end before a poll sees the page alone: the end box then shows over it.
  steps.Add(
      "the disk image page",
      [] {
        return Modal("diskImagePage") ||
               (Modal<QMessageBox>("messageBox") && FindVisible("diskImagePage"));
      },
      [] { SaveScreenshot(FindVisible("diskImagePage"), "disk-image"); });
  steps.Add(
      "the end of the copy", [] { return BoxSays("Disk image created successfully."); },
      [] { CloseBox(); });
  steps.Add(
      "the drive page again", [] { return Modal("drivePage"); }, [] { Click("openDiskImage"); });
  steps.Add(
      "the open image dialog",
      [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
      [&] { AcceptFileDialog(image); });
  steps.Add(
      "the file-type page", [] { return Modal("fileTypePage"); }, [] { ChoosePhotos(); });
  steps.Add("the results page of the image", ResultsFilled, [&] {
    auto* results = Modal<CResultsPage>("resultsPage");
    filesFound = results->Totals().Files;
    auto* tree = results->FolderTree();
    const QModelIndex jpg = FindRow(tree, "JPG", Qt::MatchStartsWith);
    QVERIFY(jpg.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(jpg).center());
    // The photos' completeness is in sight beside their size.
    auto* list = results->ItemList();
    QVERIFY(ShownRows(list) > 0);
    QCOMPARE(list->header()->visualIndex(CFoundTreeModel::kCompleteness), 2);
    QCOMPARE(list->model()
                 ->index(0, CFoundTreeModel::kCompleteness, list->rootIndex())
                 .data()
                 .toString(),
             QString("complete"));
    SaveScreenshot(results, "image-results");
    Click("homeButton");
  });
  AddNoSessionStep(steps);
  steps.Add(
      "the main page again", [&] { return Modal("mainPage") && main.isVisible(); },
      [&] { main.reject(); });
  steps.Start();
  main.RunModal();

  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  // The copy is the drive, but for the sector count and size in sector 0.
  QByteArray expected;
  {
    QFile sample(ORNAVEL_SOURCE_DIR "/samples/sample.img");
    QVERIFY(sample.open(QIODevice::ReadOnly));
    expected = sample.readAll();
  }
  const uint64_t sectors = uint64_t(expected.size()) / 512;
  for (int i = 0; i < 8; ++i)
    expected[432 + i] = static_cast<char>((sectors >> (8 * i)) & 0xFF);
  expected[444] = 0x00;
  expected[445] = 0x02;
  QVERIFY(ReadFile(image) == expected.toStdString());
  QVERIFY(filesFound >= 8);  // the sample's photos, found in the copy as in the drive
  QVERIFY(ReadFile(dir.filePath("ornavel-log.txt")).find("copy.img is selected") !=
          std::string::npos);
}

void CWizardRunTest::SavesASessionAndReopensItFromTheCommandLine() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(PageFont());
  SLoopDevice loop;
  QVERIFY2(!loop.Device.isEmpty(), "losetup (as root) is needed to scan a drive");
  QTemporaryDir dir;
  const QString session = dir.filePath("photos.srs");
  CQtPrompter prompter;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  QStringList scanned;
  STreeTotals scannedTotals;
  {
    CWizard wizard(log, prompter);
    wizard.PreviewFolder = dir.filePath("preview");
    CMainPage main(wizard);
    CStepRunner steps;
    steps.Add(
        "the main page", [&] { return main.isVisible(); }, [] { Click("recoverAdvanced"); });
    steps.Add(
        "the drive page, listing " + loop.Device, [&] { return DriveListed(loop.Device); },
        [&] {
          SelectDrive(loop.Device);
          Click("nextButton");
        });
    steps.Add(
        "the file-type page", [] { return Modal("fileTypePage"); }, [] { ChoosePhotos(); });
    steps.Add("the results page of the drive", ResultsFilled, [&] {
      auto* results = Modal<CResultsPage>("resultsPage");
      scanned = Items(wizard.Recovery.Tree.Root());
      scannedTotals = results->Totals();
      auto* menu = results->findChild<QPushButton*>("toolsButton")->findChild<QMenu*>();
      QVERIFY(menu);
      menu->actions().front()->trigger();  // Save Recovery Session
    });
    steps.Add(
        "the session file dialog",
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&] {
          auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          QVERIFY(files->selectedFiles().front().contains("Save Recovery Session, "));
          AcceptFileDialog(session);
        });
    steps.Add(
        "the session saved", [] { return BoxSays("Recovery session is saved."); },
        [] { CloseBox(); });
    // Saved: Home leaves without asking about the session again.
    steps.Add(
        "the results page again", [] { return Modal("resultsPage"); }, [] { Click("homeButton"); });
    steps.Add(
        "the main page again", [&] { return Modal("mainPage") && main.isVisible(); },
        [&] { main.reject(); });
    steps.Start();
    main.RunModal();
    QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
    QVERIFY(steps.Done());
  }
  QVERIFY(QFile::exists(session));
  QVERIFY(scannedTotals.Files >= 8);

  // `ornavel photos.srs`: the results page straight away, with the same items, read from the
  // same drive.
  CWizard wizard(log, prompter);
  wizard.PreviewFolder = dir.filePath("preview");
  CStepRunner steps;
  bool mainPageShown = false;
  steps.Add("the session's results page", ResultsFilled, [&] {
    auto* results = Modal<CResultsPage>("resultsPage");
    mainPageShown = FindVisible("mainPage") != nullptr;
    QCOMPARE(Items(wizard.Recovery.Tree.Root()), scanned);
    QCOMPARE(results->Totals().Files, scannedTotals.Files);
    QCOMPARE(results->Totals().Bytes, scannedTotals.Bytes);
    QVERIFY(wizard.Recovery.Source);
    QVERIFY(wizard.Recovery.SourceKind == ESourceKind::Device);
    QCOMPARE(wizard.Recovery.Source->TotalSectors, uint64_t(4096));
    SaveScreenshot(results, "session-results");
    static_cast<QDialog*>(results)->reject();  // closing the window ends the program
  });
  steps.Start();
  RunWizard(wizard, {"ornavel", session});
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QVERIFY(!mainPageShown);

  // Home on a session's results goes on to the main page rather than ending the program.
  CWizard again(log, prompter);
  again.PreviewFolder = dir.filePath("preview");
  CStepRunner home;
  home.Add("the session's results page once more", ResultsFilled, [] { Click("homeButton"); });
  home.Add(
      "the main page after the session", [] { return Modal("mainPage"); },
      [] { static_cast<QDialog*>(Modal("mainPage"))->reject(); });
  home.Start();
  RunWizard(again, {"ornavel", session});
  QVERIFY2(home.Failure().isEmpty(), qPrintable(home.Failure()));
  QVERIFY(home.Done());
  QVERIFY(!again.Recovery.Tree.Root());  // the session's tree went with its page
  const std::string text = ReadFile(dir.filePath("ornavel-log.txt"));
  QVERIFY(text.find("DRIVE " + loop.Device.toStdString() + " is opened successfully.\n") !=
          std::string::npos);
  QVERIFY(text.find("Open Recovery Session File Path: ''" + session.toStdString() +
                    "'' is opened successfully.\n") != std::string::npos);

  // Another card in the reader: the wizard asks, and Enter answers No, so the session is not
  // opened and the main page comes instead.
  const QString other = dir.filePath("other.img");
  QVERIFY(QFile::copy(ORNAVEL_SOURCE_DIR "/samples/sample.img", other));
  {
    QFile card(other);
    QVERIFY(card.open(QIODevice::ReadWrite) && card.seek(0) && card.write("other card", 10) == 10);
  }
  const int device = open(loop.Device.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  const int card = open(other.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  const bool changed = device >= 0 && card >= 0 && ioctl(device, LOOP_CHANGE_FD, card) == 0;
  close(card);
  close(device);
  QVERIFY(changed);
  CWizard swapped(log, prompter);
  swapped.PreviewFolder = dir.filePath("preview");
  CStepRunner ask;
  bool resultsShown = false;
  ask.Add(
      "the question about another drive",
      [] {
        auto* box = Modal<QMessageBox>("messageBox");
        return box && box->windowTitle() == "Another Drive";
      },
      [] {
        auto* box = Modal<QMessageBox>("messageBox");
        QVERIFY(
            box->text().contains("is not the source this session was saved from: its first "
                                 "sectors differ"));
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
      });
  ask.Add(
      "the main page instead of the session",
      [&] {
        resultsShown = resultsShown || FindVisible("resultsPage");
        return Modal("mainPage");
      },
      [] { static_cast<QDialog*>(Modal("mainPage"))->reject(); });
  ask.Start();
  RunWizard(swapped, {"ornavel", session});
  QVERIFY2(ask.Failure().isEmpty(), qPrintable(ask.Failure()));
  QVERIFY(ask.Done());
  QVERIFY(!resultsShown);
  QVERIFY(!swapped.Recovery.Tree.Root());
}

QTEST_MAIN(CWizardRunTest)
#include "WizardRunTest.moc"
