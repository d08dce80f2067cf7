// SPDX-License-Identifier: GPL-3.0-or-later
// ornavel: the recovery wizard for the desktop.

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>

#include "gui/MainPage.h"
#include "gui/QtBridge.h"
#include "gui/Skin.h"
#include "gui/Startup.h"
#include "gui/Translations.h"
#include "gui/Wizard.h"

int main(int argc, char** argv) {
  using namespace ornavel;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ornavel");
  QApplication::setDesktopFileName("org.ornavel.Ornavel");
  LoadTranslations();
  QApplication::setFont(PageFont());
  if (const QString icon = SkinImage("ornavel"); !icon.isEmpty())
    QApplication::setWindowIcon(QIcon(icon));

  CInstanceLock lock;
  if (lock.Result() != CInstanceLock::EResult::Acquired) {
    QMessageBox::critical(nullptr, "Ornavel",
                          lock.Result() == CInstanceLock::EResult::AlreadyRunning
                              ? QCoreApplication::translate("ornavel::Startup", kAlreadyRunning)
                              : QCoreApplication::translate("ornavel::Startup", kUnableToLaunch));
    return 1;
  }

  CQtPrompter prompter;
  CActivityLog log;
  log.SetPath(DefaultLogPath().string(), ELogFolder::Private);
  log.SetPrompter(&prompter);
  LogProgramLines(log, "Ornavel");

  // The preview reads photos through Qt's image plugins; without JPEG and TIFF it is of little use.
  const QList<QByteArray> formats = QImageReader::supportedImageFormats();
  if (!formats.contains("jpeg") || !formats.contains("tiff"))
    prompter.Show(
        QCoreApplication::translate("ornavel::Startup",
                                    "The JPEG and TIFF image readers are missing (install "
                                    "qt6-image-formats-plugins); previews of those files cannot be "
                                    "shown.")
            .toStdString(),
        QCoreApplication::translate("ornavel::Startup", "Error").toStdString(), EIcon::Error,
        EButtons::Ok);

  CWizard wizard(log, prompter);
  wizard.PreviewFolder = DefaultPreviewFolder();
  RunWizard(wizard, QApplication::arguments());

  LogProgramLines(log, "Ornavel---End.");
  EmptyPreviewFolder(wizard.PreviewFolder);
  return 0;
}
