// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PageButtons.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QShortcut>

#include "gui/Skin.h"

namespace ornavel {
namespace {

// Builds the navigation, help and run buttons that several pages use, each a skin button owned by
// its page. Back and Home record the user's wish in the shared flags and close the page, and
// whoever ran the page reads the flags next. Help is wired here too, while the run buttons come
// without any click handler, which the page has to connect.
QPushButton* SkinButton(const char* key, const QString& text, const char* name, QWidget* page) {
  auto* button = new CSkinButton(key, text, page);
  button->setObjectName(name);
  return button;
}

}  // namespace

QPushButton* MakeBackButton(QDialog* page, SPageFlags& flags) {
  QPushButton* back =
      SkinButton("IDP_PNG_BACK", QCoreApplication::translate("ornavel::PageButtons", "&Back"),
                 "backButton", page);
  // The flags are set before done() ends the page, and both Back and Home close with 0, so only
  // the flags tell them apart. They are held by reference and must outlive the page.
  QObject::connect(back, &QPushButton::clicked, page, [page, &flags] {
    flags.Back();
    page->done(0);
  });
  return back;
}

QPushButton* MakeHomeButton(QDialog* page, SPageFlags& flags) {
  QPushButton* home =
      SkinButton("IDP_PNG_HOME", QCoreApplication::translate("ornavel::PageButtons", "H&ome"),
                 "homeButton", page);
  QObject::connect(home, &QPushButton::clicked, page, [page, &flags] {
    flags.Home();
    page->done(0);
  });
  return home;
}

QPushButton* MakeHelpButton(QWidget* page, CWizard& wizard, const QString& topic) {
  QPushButton* help =
      SkinButton("IDP_PNG_HELP", QCoreApplication::translate("ornavel::PageButtons", "&Help"),
                 "helpButton", page);
  // The topic is copied into the handler, since it runs long after this call; the wizard is only
  // referenced.
  const auto show = [page, &wizard, topic] { wizard.ShowHelp(topic, page); };
  QObject::connect(help, &QPushButton::clicked, page, show);
  auto* f1 = new QShortcut(QKeySequence::HelpContents, page);
  QObject::connect(f1, &QShortcut::activated, page, show);
  return help;
}

SRunButtons MakeRunButtons(QWidget* page) {
  SRunButtons buttons{
      SkinButton("IDP_PNG_PAUSE", QCoreApplication::translate("ornavel::PageButtons", "&Pause"),
                 "pauseButton", page),
      SkinButton("IDP_PNG_RESUME", QCoreApplication::translate("ornavel::PageButtons", "&Resume"),
                 "resumeButton", page),
      SkinButton("IDP_PNG_STOP", QCoreApplication::translate("ornavel::PageButtons", "&Stop"),
                 "stopButton", page)};
  // A widget hidden explicitly stays hidden when its page is shown.
  buttons.Resume->hide();
  return buttons;
}

// Hidden buttons take no room in a layout, so Resume appears where Pause was. The row has no
// parent until the caller adds it to a layout.
QHBoxLayout* RunButtonRow(const SRunButtons& run) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(run.Pause);
  row->addWidget(run.Resume);
  row->addWidget(run.Stop);
  return row;
}

}  // namespace ornavel
