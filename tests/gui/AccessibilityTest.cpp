// SPDX-License-Identifier: GPL-3.0-or-later
// Every control the keyboard reaches tells a screen reader what it is: each page's and dialog's
// widgets that take focus have a name as Qt's accessibility interface reports it (its own text,
// its label's, or the name given), offscreen.

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QtTest>
#include <fstream>

#include "GuiTestSupport.h"
#include "gui/DestinationPage.h"
#include "gui/FileTypePage.h"
#include "gui/FindDialog.h"
#include "gui/HelpWindow.h"
#include "gui/InputNameDialog.h"
#include "gui/MainPage.h"
#include "gui/PreviewWindow.h"
#include "gui/SavePage.h"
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

// The focusable controls under `root` (hidden ones too: a dialog's folded options) that a screen
// reader would announce without a name, as "class objectName". A complex control's own parts (a
// spin box's editor, a combo box's list) speak through the control.
QStringList UnnamedControls(QWidget* root) {
  QStringList unnamed;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (widget->focusPolicy() == Qt::NoFocus) continue;
    bool part = false;
    for (QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
      part = part || qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up);
    if (part || widget->isWindow() && widget != root) continue;
    // A value control's own text is its value ("At most", "12-19-2026"), which says nothing of
    // what it sets: it needs a name of its own or a label that points at it.
    if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        qobject_cast<QAbstractSlider*>(widget)) {
      bool labelled = !widget->accessibleName().trimmed().isEmpty();
      for (QLabel* label : root->findChildren<QLabel*>())
        labelled = labelled || label->buddy() == widget;
      if (!labelled)
        unnamed << QString("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
      continue;
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
      unnamed << QString("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
  }
  return unnamed;
}

}  // namespace

class CAccessibilityTest : public QObject {
  Q_OBJECT
 private slots:
  void EveryFocusableControlHasAName();
};

void CAccessibilityTest::EveryFocusableControlHasAName() {
  SFixture f;
  // A small image file for the scan page to scan.
  const QString image = f.Dir.filePath("card.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    out.seekp((1 << 20) - 1);
    out.put('\0');
  }
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, f.Log);

  // A second of silence as 8 kHz 8-bit mono WAV, for the media preview to play.
  const QString sound = f.Dir.filePath("tone.wav");
  {
    std::ofstream out(sound.toStdString(), std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + 8000);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
    out << "data";
    u32(8000);
    out << std::string(8000, '\x80');
  }
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const SNameQuestion question{"File Rename", "The file exists", "photo.jpg", 17};
  struct SPage {
    const char* Name;
    std::function<QWidget*()> Make;
  };
  const std::vector<SPage> pages = {
      {"main page", [&] { return new CMainPage(f.Wizard); }},
      {"file type page", [&] { return new CFileTypePage(f.Wizard); }},
      {"scan page", [&] { return new CScanPage(f.Wizard, nullptr, f.Prompter); }},
      {"destination page", [&] { return new CDummyDlg(f.Wizard); }},
      {"save page", [&] { return new CSaveMainDlg(f.Wizard); }},
      {"find dialog", [] { return new CFindDialog; }},
      {"rename dialog", [&] { return new CInputNameDialog(question, f.Prompter); }},
      {"help window", [] { return new CHelpWindow; }},
      {"image preview",
       [&] { return new CPreviewWindow("photo.jpg", picture, "64 x 48", nullptr); }},
      {"media preview", [&] { return OpenMediaPreview(sound, "tone.wav", nullptr); }},
  };
  for (const SPage& page : pages) {
    std::unique_ptr<QWidget> widget(page.Make());
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    const QStringList unnamed = UnnamedControls(widget.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(QString(page.Name) + ": " + unnamed.join(", ")));
    if (auto* scan = qobject_cast<CScanPage*>(widget.get())) {
      scan->show();
      QTRY_VERIFY_WITH_TIMEOUT(!scan->isVisible(), 10000);  // the scan ends before the page goes
      scan->Run().Wait();
    }
  }
}

QTEST_MAIN(CAccessibilityTest)
#include "AccessibilityTest.moc"
