// The whole wizard on an X server, driven through its widgets: Recover Advanced, the sample disk
// image opened from the drive page, Photo chosen, the scan, Find, a preview, checked items saved
// into a folder, and Home. Every page is saved as a screenshot under <build>/screenshots.

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTreeWidget>
#include <QtTest>

#include "GuiTestSupport.h"
#include "gui/MainPage.h"
#include "gui/QtBridge.h"
#include "gui/ResultsPage.h"
#include "gui/Skin.h"
#include "gui/Wizard.h"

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

}  // namespace

class CWizardRunTest : public QObject {
  Q_OBJECT
 private slots:
  void RecoversPhotosFromTheSampleImage();
};

void CWizardRunTest::RecoversPhotosFromTheSampleImage() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(PageFont());
  QTemporaryDir dir;
  const QString output = dir.filePath("recovered");
  QVERIFY(QDir().mkpath(output));
  CQtPrompter prompter;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CWizard wizard(log, prompter);
  wizard.PreviewFolder = dir.filePath("preview");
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
  steps.Add(
      "the destination folder dialog", [] { return Modal<QFileDialog>("saveFolderDialog"); },
      [&] {
        auto* folders = Modal<QFileDialog>("saveFolderDialog");
        folders->setDirectory(output);
        SaveScreenshot(folders, "save-folder");
        auto* name = folders->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(output);
        // Accepted directly (QFileDialog's own accept, through QDialog's public slot): Return
        // would race the dialog's completer and folder model.
        static_cast<QDialog*>(folders)->accept();
      });
  // A small save can end before a poll sees its page alone: the end box then shows over it.
  steps.Add(
      "the save page",
      [] {
        return Modal("savePage") || (Modal<QMessageBox>("messageBox") && FindVisible("savePage"));
      },
      [] { SaveScreenshot(FindVisible("savePage"), "save"); });
  steps.Add(
      "the end of the save",
      [] {
        auto* box = Modal<QMessageBox>("messageBox");
        return box && box->text() == "Saving process completed.";
      },
      [] { Modal<QMessageBox>("messageBox")->button(QMessageBox::Ok)->click(); });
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
  const std::string text = ReadFile(dir.filePath("ornavel-log.txt"));
  for (const char* line :
       {"Exhustive scan is selected\n\n", "File(s) Selection Page=", "File Processing Page=",
        "\nRecover Data Page=", "Selected File(s)", "File Saving Page="})
    QVERIFY2(text.find(line) != std::string::npos, line);
  QVERIFY(text.find("sample.img is selected") != std::string::npos);
}

QTEST_MAIN(CWizardRunTest)
#include "WizardRunTest.moc"
