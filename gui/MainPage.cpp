// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainPage.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "gui/DrivePage.h"
#include "gui/ResultsPage.h"

namespace ornavel {
namespace {

// Starts a recovery from one of three mode tiles or from a saved session, and takes the user back
// here or out of the program afterwards. The tiles are built from one table, and a click passes
// the tile's mode to ChooseMode, which runs the drive page; OpenSession reads a session file and
// runs the results page instead. The pages share the CWizard: the old recovery is released before
// a new one is set up, and its flags, read after a page has closed, decide between showing this
// page again and ending. RunWizard is the entry point and may begin directly with a session.
struct SModeButton {
  ERecoveryMode Mode;
  const char* Prefix;
  const char* Word;
  const char* Description;
  const char* Name;
};

// A constant table cannot hold translated text, so QT_TRANSLATE_NOOP only marks the strings for
// the translation tools, and tr() looks them up where they are used. The " \n" in a description
// marks its line breaks on the tile.
constexpr SModeButton kModes[] = {
    {ERecoveryMode::Deleted, "IDP_PNG_QUICKSCAN",
     QT_TRANSLATE_NOOP("ornavel::CMainPage", "Deleted"),
     QT_TRANSLATE_NOOP("ornavel::CMainPage",
                       "Quick recovery of \ndeleted photo, audio \nand video files."),
     "recoverDeleted"},
    {ERecoveryMode::Formatted, "IDP_PNG_ADVANCEDSCAN",
     QT_TRANSLATE_NOOP("ornavel::CMainPage", "Formatted"),
     QT_TRANSLATE_NOOP("ornavel::CMainPage",
                       "Enhanced recovery of \nlost media files from \nformatted drives."),
     "recoverFormatted"},
    {ERecoveryMode::Advanced, "IDP_PNG_EXHAUSTIVESCAN",
     QT_TRANSLATE_NOOP("ornavel::CMainPage", "Advanced"),
     QT_TRANSLATE_NOOP("ornavel::CMainPage",
                       "Advanced recovery of \nlost media files from \nseverely corrupted drives."),
     "recoverAdvanced"},
};

// A mode button: the skin's tile with "Recover", the mode's word and its description drawn on
// it in white; without the skin, a plain button carrying the same texts.
class CModeTile : public CSkinButton {
 public:
  // The tile keeps a reference to its table entry, so the entry must outlive it; those of kModes
  // last as long as the program.
  CModeTile(const SModeButton& mode, QWidget* parent)
      : CSkinButton(mode.Prefix, CMainPage::tr("Recover &%1").arg(CMainPage::tr(mode.Word)),
                    parent),
        Mode(mode) {
    setObjectName(mode.Name);
    // A tooltip breaks its own lines: "Quick recovery of \ndeleted photo" becomes "Quick recovery
    // of deleted photo". A translation needs the same " \n" for this to work.
    setToolTip(CMainPage::tr(mode.Description).replace(" \n", " "));
    if (Skinned()) {
      // PaintOver draws at fixed coordinates that fit this size, so the two must change together.
      setFixedSize(220, 160);
    } else {
      setText(CMainPage::tr("Recover\n&%1").arg(CMainPage::tr(mode.Word)) + "\n\n" +
              CMainPage::tr(mode.Description));
      setMinimumSize(180, 150);
    }
  }

 protected:
  // "Recover" sits at the bottom of a box ending at y = 14 + 22 = 36, and the mode's word starts
  // at the top of one beginning at 36, so they read as two lines of one title. The description
  // ends at y = 84 + 66 = 150, within the tile's 160.
  void PaintOver(QPainter& painter) override {
    painter.setPen(Qt::white);
    painter.setFont(PageFont(10));
    painter.drawText(QRect(88, 14, 120, 22), Qt::AlignLeft | Qt::AlignBottom,
                     CMainPage::tr("Recover"));
    painter.setFont(PageFont(15, true));
    painter.drawText(QRect(88, 36, 124, 36), Qt::AlignLeft | Qt::AlignTop,
                     CMainPage::tr(Mode.Word));
    painter.setFont(PageFont(9));
    painter.drawText(QRect(16, 84, 192, 66), Qt::AlignLeft | Qt::AlignVCenter,
                     CMainPage::tr(Mode.Description).replace(" \n", "\n"));
  }

 private:
  const SModeButton& Mode;
};

}  // namespace

CMainPage::CMainPage(CWizard& wizard, QWidget* parent) : CSkinPage(parent), Wizard(wizard) {
  setObjectName("mainPage");
  setWindowTitle(tr("Ornavel"));
  QLabel* title = MakeTitle(tr("Ornavel"));
  auto* subtitle =
      new QLabel(tr("Recover lost photos, music and videos: choose how to look for them."), this);
  subtitle->setFont(PageFont(10));

  auto* modes = new QHBoxLayout;
  modes->setSpacing(24);
  for (const SModeButton& mode : kModes) {
    auto* tile = new CModeTile(mode, this);
    modes->addWidget(tile);
    connect(tile, &QPushButton::clicked, this, [this, m = mode.Mode] { ChooseMode(m); });
  }

  auto* tools = new CSkinButton("IDP_PNG_TOOLS", tr("&Tools"), this);
  tools->setObjectName("toolsButton");
  auto* toolsMenu = new QMenu(tools);
  toolsMenu->setObjectName("toolsMenu");
  toolsMenu->addAction(tr("&Open Recovery Session"), this, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Recovery Session"), QString(),
                                     tr("Recovery Session (*.srs);;All files (*)"));
    // The path is empty when the file dialog was cancelled; the current recovery is then left
    // alone.
    if (!path.isEmpty()) OpenSession(path);
  });
  tools->setMenu(toolsMenu);  // a menu button to a screen reader, and it opens below itself

  auto* help = new CSkinButton("IDP_PNG_HELP", tr("&Help"), this);
  help->setObjectName("helpButton");
  auto* helpMenu = new QMenu(help);
  helpMenu->setObjectName("helpMenu");
  helpMenu->addAction(tr("&Help Manual"), this, [this] { Wizard.ShowHelp("overview", this); });
  helpMenu->addAction(tr("&About"), this, [this] { ShowAbout(); });
  help->setMenu(helpMenu);
  // The menu entry sets no key of its own, so F1 gets a shortcut that opens the same topic.
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, [this] { Wizard.ShowHelp("overview", this); });

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(tools);
  bottom->addStretch();
  bottom->addWidget(help);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 20, 28, 18);
  layout->addWidget(title);
  layout->addSpacing(24);  // below the header band
  layout->addWidget(subtitle);
  layout->addSpacing(12);
  layout->addLayout(modes);
  layout->addStretch();
  layout->addLayout(bottom);
  setMinimumSize(790, 470);
}

// The log names the scans differently from the tiles: Formatted is logged as the advanced scan,
// and Advanced as the exhaustive one. Mode is set after ReleaseRecovery, so that it belongs to the
// fresh recovery.
void CMainPage::ChooseMode(ERecoveryMode mode) {
  CActivityLog& log = Wizard.Log;
  log.Append(PageBanner("Scan Selection Page", 99));
  switch (mode) {
    case ERecoveryMode::Deleted:
      log.Append("Quick scan is selected\n\n");
      break;
    case ERecoveryMode::Formatted:
      log.Append("Advanced scan is selected\n\n");
      break;
    case ERecoveryMode::Advanced:
      log.Append("Exhustive scan is selected\n\n");
      break;
  }
  if (ReadsFileSystem(mode)) log.Append(PageBanner("Drive Selection Page"));
  Wizard.ReleaseRecovery();
  Wizard.Recovery.Mode = mode;
  HideBehindNextPage();
  {
    // The block destroys the drive page before this page is shown again or closed.
    CDrivePage drives(Wizard, mode, this);
    drives.RunModal();
  }
  if (Wizard.Flags.MainPageShowsAgain())
    show();
  else
    accept();
}

void CMainPage::OpenSession(const QString& path) {
  Wizard.ReleaseRecovery();
  // On failure the page has not been hidden yet, so returning is enough to stay on it; the earlier
  // recovery is already released by then.
  if (!OpenRecoverySession(Wizard.Recovery, path.toStdString(), ESessionEntry::Menu,
                           Wizard.Prompter, true, {ESourceMismatch::Ask, {}}))
    return;
  HideBehindNextPage();
  if (RunSessionResults())
    show();
  else
    accept();
}

bool CMainPage::RunSessionResults() {
  {
    CResultsPage results(Wizard, true, this);
    results.RunModal();
  }
  // ExitWizard alone ends the program. With ReturnHome also set, or with neither, the flags are
  // turned to Back and the caller shows the main page again.
  if (Wizard.Flags.ExitWizard && !Wizard.Flags.ReturnHome) return false;
  Wizard.Flags.Back();
  return true;
}

void CMainPage::ShowAbout() {
  // The box can live on the stack because exec() returns only when it is closed; the label and
  // buttons are its children and go with it.
  CSkinPage about(this, "IDP_PNG_ABOUTDLGBKGRND");
  about.setObjectName("aboutBox");
  about.setWindowTitle(tr("About Ornavel"));
  auto* text = new QLabel(
      tr("<h2>Ornavel 0.1</h2><p>Recovers lost photos (camera RAW included), music and videos "
         "from disks, memory cards, USB drives and disk images.</p><p>It only reads the drive "
         "it recovers from.</p><p>Copyright 2026 The Ornavel developers.</p><p>Ornavel is free "
         "software: you can redistribute it and/or modify it under the terms of the GNU General "
         "Public License as published by the Free Software Foundation, either version 3 of the "
         "License, or (at your option) any later version. It comes with ABSOLUTELY NO WARRANTY; "
         "see <a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">the GNU General Public "
         "License</a> for details.</p>"),
      &about);
  text->setWordWrap(true);
  // Without this a click on the licence link would only emit a signal.
  text->setOpenExternalLinks(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* layout = new QVBoxLayout(&about);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->addWidget(text);
  layout->addWidget(buttons);
  about.resize(460, 360);
  about.exec();
}

void RunWizard(CWizard& wizard, const QStringList& arguments) {
  // Argument 0 is the program itself, so a session path needs at least two entries. The size test
  // comes first and keeps at(1) in range.
  if (arguments.size() > 1 && OpenRecoverySession(wizard.Recovery, arguments.at(1).toStdString(),
                                                  ESessionEntry::CommandLine, wizard.Prompter, true,
                                                  {ESourceMismatch::Ask, {}})) {
    {
      CResultsPage results(wizard, true);
      results.RunModal();
    }
    if (!wizard.Flags.MainPageShowsAgain()) return;
    // The session's data is let go before the main page starts, as a new choice there begins from
    // an empty recovery.
    wizard.ReleaseRecovery();
  }
  CMainPage main(wizard);
  main.RunModal();
}

}  // namespace ornavel
