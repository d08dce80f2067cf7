// The whole wizard on an X server, driven through its widgets: Recover Advanced, the sample disk
// image opened from the drive page, Photo chosen, the scan, Find, a preview, checked items saved
// into a ZIP archive and then into a folder (the two compared), and Home. Every page is saved as a
// screenshot under <build>/screenshots.

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <map>
#include <thread>

#include "GuiTestSupport.h"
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
        return box && box->text() == "Saving process completed.";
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

}  // namespace

class CWizardRunTest : public QObject {
  Q_OBJECT
 private slots:
  void RecoversPhotosFromTheSampleImage();
  void RenameDialogAskedByASave();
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
  wizard.DestinationOpener = [&](const QString& path) { opened << path; };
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
  steps.Add(
      "the results page, filled",
      [] {
        auto* tree = qobject_cast<QTreeWidget*>(FindVisible("folderTree"));
        return Modal("resultsPage") && tree && tree->topLevelItemCount() > 0;
      },
      [&] {
        auto* results = Modal<CResultsPage>("resultsPage");
        filesFound = results->Totals().Files;
        auto* tree = results->FolderTree();
        // Check the JPEG folder, the way a click on its box does.
        const auto jpg = tree->findItems("JPG", Qt::MatchStartsWith | Qt::MatchRecursive);
        QVERIFY(!jpg.isEmpty());
        jpg.front()->setCheckState(0, Qt::Checked);
        tree->setCurrentItem(jpg.front());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(jpg.front()).center());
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
        auto* list = qobject_cast<QTreeWidget*>(FindVisible("itemList"));
        return Modal("resultsPage") && list && list->currentItem();
      },
      [] {
        auto* list = qobject_cast<QTreeWidget*>(FindVisible("itemList"));
        emit list->itemDoubleClicked(list->currentItem(), 0);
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

  // The archive and then the folder were shown; the archive holds what the folder does, byte
  // for byte, under the same paths.
  QCOMPARE(opened.size(), 2);
  QVERIFY2(opened[0].startsWith(zipOutput + "/Ornavel ") && opened[0].endsWith(".zip"),
           qPrintable(opened[0]));
  QVERIFY2(opened[1].startsWith(output + "/Ornavel ") && QFileInfo(opened[1]).isDir(),
           qPrintable(opened[1]));
  const QString unpacked = dir.filePath("unpacked");
  QVERIFY(QDir().mkpath(unpacked));
  QProcess unzip;
  unzip.start("unzip", {"-qq", opened[0], "-d", unpacked});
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

QTEST_MAIN(CWizardRunTest)
#include "WizardRunTest.moc"
