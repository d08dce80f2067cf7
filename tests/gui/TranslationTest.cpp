// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard in German (LANGUAGE=de, as the desktop says it): the translation and Qt's own are
// loaded as the program loads them, a page shows its German texts, and no page or dialog shows a
// text that the German translation has in German in its English source form; offscreen.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QtTest>
#include <fstream>

#include "GuiTestSupport.h"
#include "gui/CoreTexts.h"
#include "gui/DestinationPage.h"
#include "gui/DiskImagePage.h"
#include "gui/DrivePage.h"
#include "gui/FileTypePage.h"
#include "gui/FindDialog.h"
#include "gui/HelpWindow.h"
#include "gui/InputNameDialog.h"
#include "gui/MainPage.h"
#include "gui/PreviewWindow.h"
#include "gui/ResultsPage.h"
#include "gui/SavePage.h"
#include "gui/ScanPage.h"
#include "gui/Translations.h"
#include "gui/Wizard.h"
#include "save/NameConflicts.h"
#include "scan/FileTypeTable.h"
#include "storage/StorageMedia.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// The catalogue is read from the source tree, apart from whatever LoadTranslations installs, so
// the test knows which texts ought to be in German.
const QString kTsFile = ORNAVEL_SOURCE_DIR "/gui/translations/ornavel_de.ts";

// Members are built in this order and destroyed in reverse: the wizard takes Log and Prompter, so
// both must stand before it and go after it, and the directory outlasts the log file in it.
struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
};

// The English sources that the German translation says otherwise; what it leaves unfinished or
// keeps as obsolete goes into `problems`.
QSet<QString> TranslatedSources(QStringList& problems) {
  // A source whose German is the same word stays out of the set, since a page that shows it is
  // right in either language.
  QSet<QString> sources;
  QFile file(kTsFile);
  if (!file.open(QIODevice::ReadOnly)) {
    problems << kTsFile + " cannot be read";
    return sources;
  }
  QXmlStreamReader xml(&file);
  // Kept across the loop's turns: in a message the source element comes before its translation, so
  // a translation belongs to the source read last.
  QString source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"source") {
      source = xml.readElementText();
    } else if (xml.name() == u"translation") {
      const QString type = xml.attributes().value("type").toString();
      // A plural message holds its forms in child elements, which the default mode would take as
      // an error; here their texts are joined into one.
      const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      if (!type.isEmpty())
        problems << type + ": " + source;
      else if (text.isEmpty())
        problems << "empty: " + source;
      else if (text != source)
        sources.insert(source);
    }
  }
  // Malformed XML also ends the loop, as atEnd() turns true on an error. Without this report the
  // set would just be shorter and fewer texts would be checked.
  if (xml.hasError()) problems << kTsFile + ": " + xml.errorString();
  return sources;
}

// Every text a user sees or hears under `root`: labels, buttons, check boxes, titles, tool tips,
// placeholders, accessible names, list items and rows, column headers, tabs and menu entries.
QStringList ShownTexts(QWidget* root) {
  QStringList texts;
  // The search is recursive and takes hidden children too, but leaves out root itself, whose
  // window title counts as well.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    texts << widget->windowTitle() << widget->toolTip() << widget->accessibleName();
    // Separate tests, not an else chain, because one widget can match several: a QTreeWidget gives
    // its rows below and, as an item view, its headers after that.
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) texts << group->title();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->placeholderText();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
      for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    if (auto* menu = qobject_cast<QMenu*>(widget))
      for (QAction* action : menu->actions())
        texts << action->text() << action->toolTip();
    // The iterator also walks nested items, expanded or not, and yields null after the last.
    if (auto* tree = qobject_cast<QTreeWidget*>(widget))
      for (QTreeWidgetItemIterator item(tree); *item; ++item)
        for (int column = 0; column < tree->columnCount(); ++column)
          texts << (*item)->text(column);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model())
      for (int column = 0; column < view->model()->columnCount(); ++column)
        texts << view->model()->headerData(column, Qt::Horizontal).toString();
  }
  // An empty string equals a null one, so this drops both; many widgets have no title or tool tip.
  texts.removeAll(QString());
  return texts;
}

// Returns the new node so that calls can nest, a folder serving as the next call's parent. Without
// a parent the node hangs nowhere, and the caller must hand it on, as the test below does with
// Tree.Reset.
CNode* AddNode(CNode* parent, const char* name, bool folder, uint64_t size = 0) {
  auto* node = new CNode;
  node->SetName(name);
  node->Flags = folder ? kNodeFolder : 0;
  node->Size = size;
  if (parent) parent->InsertChild(node);
  return node;
}

}  // namespace

class CTranslationTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void PagesSpeakGerman();
  void NoTextIsLeftInEnglish();
  void CoreTextsAreTheCoresOwn();
};

void CTranslationTest::initTestCase() {
  // A failure in initTestCase keeps Qt Test from running the other slots, so a missing setting
  // shows up once, here, and not as a row of wrong texts.
  QCOMPARE(qgetenv("LANGUAGE"), QByteArray("de"));  // set by the test's environment
  // Before any widget is made, because a text is looked up when tr() runs and one already set
  // would stay English.
  LoadTranslations();
}

void CTranslationTest::PagesSpeakGerman() {
  SFixture f;
  CDrivePage drives(f.Wizard, ERecoveryMode::Deleted);
  QCOMPARE(drives.windowTitle(), QString("Gelöschte wiederherstellen"));
  QTreeWidget* list = drives.findChild<QTreeWidget*>("driveList");
  QVERIFY(list);
  QCOMPARE(list->headerItem()->text(0), QString("Laufwerk"));
  QCOMPARE(list->headerItem()->text(1), QString("Modell / Datenträgername"));
  QCOMPARE(drives.findChild<QPushButton*>("nextButton")->text(), QString("&Weiter"));
  QCOMPARE(drives.findChild<QPushButton*>("backButton")->text(), QString("&Zurück"));
  QCOMPARE(drives.findChild<QPushButton*>("openDiskImage")->text(), QString("Abbilddatei öffnen"));
  // The core's fixed texts, shown in the wizard's boxes and rename dialog.
  const SNameQuestion question{CInputName::kCaption, CInputName::LabelFor(0), "photo.jpg", 17};
  CInputNameDialog rename(question, f.Prompter);
  QCOMPARE(rename.windowTitle(), QString("Datei umbenennen"));
  // Qt's own texts (qt6-translations-l10n): its dialogs' buttons.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
}

void CTranslationTest::NoTextIsLeftInEnglish() {
  QStringList problems;
  const QSet<QString> english = TranslatedSources(problems);
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
  // An empty set would match no text, and every page would pass unchecked.
  QVERIFY(!english.isEmpty());

  SFixture f;
  const QString image = f.Dir.filePath("card.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    // One byte written at offset 1,048,575 makes the file 1,048,576 bytes long, which is the 2048
    // times 512 given to the disk image page below. The block closes the stream, so the size is on
    // disk before the image is opened.
    out.seekp((1 << 20) - 1);
    out.put('\0');
  }
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, f.Log);
  // One folder with one file, so that pages working on the recovery have a result to show. The
  // nodes are linked before the root goes to the tree.
  CNode* root = AddNode(nullptr, "Root", true);
  AddNode(AddNode(root, "JPG [1]", true), "IMG_1.JPG", false, 2000);
  recovery.Tree.Reset(root);
  CPhysicalDisk disk;
  QVERIFY(disk.Open(image.toStdString(), ESourceKind::ImageFile));

  const QString sound = f.Dir.filePath("tone.wav");
  QFile::copy(ORNAVEL_SOURCE_DIR "/samples/README.md",
              sound);  // unplayable: the window is the same
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const SNameQuestion question{CInputName::kCaption, CInputName::LabelFor(0), "photo.jpg", 17};
  struct SPage {
    const char* Name;
    std::function<QWidget*()> Make;
  };
  // Each entry only makes its widget when called, so the loop holds one at a time. They share the
  // fixture's wizard, and the scan page, the one entry whose scan is run, comes last.
  const std::vector<SPage> pages = {
      {"main page", [&] { return new CMainPage(f.Wizard); }},
      {"drive page", [&] { return new CDrivePage(f.Wizard, ERecoveryMode::Advanced); }},
      {"file type page", [&] { return new CFileTypePage(f.Wizard); }},
      {"results page", [&] { return new CResultsPage(f.Wizard, true); }},
      {"destination page", [&] { return new CDummyDlg(f.Wizard); }},
      {"save page", [&] { return new CSaveMainDlg(f.Wizard); }},
      {"disk image page",
       [&] { return new CDiskImagePage(disk, image, 2048, 512, image + ".copy", f.Prompter); }},
      {"find dialog", [] { return new CFindDialog; }},
      {"rename dialog", [&] { return new CInputNameDialog(question, f.Prompter); }},
      {"help window", [] { return new CHelpWindow; }},
      {"image preview",
       [&] { return new CPreviewWindow("photo.jpg", picture, "64 x 48", nullptr); }},
      {"media preview", [&] { return OpenMediaPreview(sound, "tone.wav", nullptr); }},
      {"scan page", [&] { return new CScanPage(f.Wizard, nullptr, f.Prompter); }},
  };
  for (const SPage& page : pages) {
    std::unique_ptr<QWidget> widget(page.Make());
    // The unique_ptr owns the widget; one that deleted itself on closing would be deleted a second
    // time.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // Lets events already queued run first, so texts set by them are checked too.
    QCoreApplication::processEvents();
    QStringList left;
    // The whole text must equal a source, so names such as IMG_1.JPG do not count as English left
    // over.
    for (const QString& text : ShownTexts(widget.get()))
      if (english.contains(text)) left << text;
    left.removeDuplicates();
    QVERIFY2(left.isEmpty(), qPrintable(QString(page.Name) + ": \"" + left.join("\", \"") + "\""));
    SaveScreenshot(widget.get(), "de " + QString(page.Name));  // to see that the German fits
    if (auto* scan = qobject_cast<CScanPage*>(widget.get())) {
      scan->show();
      QTRY_VERIFY_WITH_TIMEOUT(!scan->isVisible(), 10000);  // the scan ends before the page goes
      // The page being hidden does not by itself show that its run is over; this waits for it
      // before the widget is destroyed at the end of the turn.
      scan->Run().Wait();
    }
  }
}

// The wizard knows the core's fixed texts by their words: one the core rewords would go
// untranslated unnoticed. Each is in the core's sources, as a C string (adjacent literals joined).
void CTranslationTest::CoreTextsAreTheCoresOwn() {
  QString core;
  for (const char* folder : {"app", "pages", "save", "log", "platform"}) {
    // Without the Subdirectories flag only files directly in the folder are read.
    QDirIterator files(QString(ORNAVEL_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files);
    while (files.hasNext()) {
      QFile file(files.next());
      QVERIFY(file.open(QIODevice::ReadOnly));
      core += QString::fromUtf8(file.readAll());
    }
  }
  // Takes out a closing quote, the white space after it and the next opening quote, line breaks
  // included: "Do you " followed by "want" on the next line becomes "Do you want".
  core.replace(QRegularExpression(R"("\s*")"), QString());
  QStringList missing;
  for (const char* text : CoreTexts()) {
    QString literal = QString::fromUtf8(text);
    // Spells the text as source code does. Backslashes go first: done last, the step would double
    // those just added, turning \" into \\".
    literal.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    // With the quotes around it the text must be a whole literal; being part of a longer one is
    // not enough.
    if (!core.contains('"' + literal + '"')) missing << text;
  }
  QVERIFY2(missing.isEmpty(), qPrintable("not in the core: " + missing.join(" | ")));
  // And the wizard shows them in German.
  QCOMPARE(CoreText("Do you want to stop the current process?"),
           QString("Möchten Sie den laufenden Vorgang beenden?"));
  // A text the table does not hold, here one with a device name in it, comes back unchanged.
  QCOMPARE(CoreText("Unable to open /dev/sdb"), QString("Unable to open /dev/sdb"));
}

QTEST_MAIN(CTranslationTest)
#include "TranslationTest.moc"
