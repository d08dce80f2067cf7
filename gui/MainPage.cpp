#include "gui/MainPage.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QVBoxLayout>

#include "gui/DrivePage.h"
#include "gui/ResultsPage.h"

namespace ornavel {
namespace {

struct SModeButton {
  ERecoveryMode Mode;
  const char* Prefix;
  const char* Word;
  const char* Description;
  const char* Name;
};

constexpr SModeButton kModes[] = {
    {ERecoveryMode::Deleted, "IDP_PNG_QUICKSCAN", "Deleted",
     "Quick recovery of \ndeleted photo, audio \nand video files.", "recoverDeleted"},
    {ERecoveryMode::Formatted, "IDP_PNG_ADVANCEDSCAN", "Formatted",
     "Enhanced recovery of \nlost media files from \nformatted drives.", "recoverFormatted"},
    {ERecoveryMode::Advanced, "IDP_PNG_EXHAUSTIVESCAN", "Advanced",
     "Advanced recovery of \nlost media files from \nseverely corrupted drives.", "recoverAdvanced"},
};

// A mode button: the skin's picture on top, "Recover", the mode's word and its description.
QWidget* ModeTile(const SModeButton& mode, QWidget* parent, CSkinButton*& button) {
  auto* tile = new QWidget(parent);
  auto* layout = new QVBoxLayout(tile);
  layout->setSpacing(4);
  button = new CSkinButton(mode.Prefix, QString(), tile);
  button->setObjectName(mode.Name);
  button->setAccessibleName(QString("Recover &") + mode.Word);
  button->setToolTip(QString(mode.Description).replace(" \n", " "));
  button->setFixedSize(132, 132);
  if (!button->Skinned()) button->setText(QString("Recover\n&") + mode.Word);
  auto* recover = new QLabel("Recover", tile);
  recover->setFont(PageFont(11));
  auto* word = new QLabel(mode.Word, tile);
  word->setFont(PageFont(16, true));
  auto* description = new QLabel(mode.Description, tile);
  description->setFont(PageFont(9));
  for (QLabel* label : {recover, word, description}) {
    label->setAlignment(Qt::AlignHCenter);
    label->setBuddy(button);
  }
  layout->addWidget(button, 0, Qt::AlignHCenter);
  layout->addWidget(recover);
  layout->addWidget(word);
  layout->addWidget(description);
  layout->addStretch();
  return tile;
}

}  // namespace

CMainPage::CMainPage(CWizard& wizard, QWidget* parent) : CSkinPage(parent), Wizard(wizard) {
  setObjectName("mainPage");
  setWindowTitle("Ornavel");
  auto* title = new QLabel("Ornavel", this);
  title->setFont(PageFont(20, true));
  auto* subtitle = new QLabel("Recover lost photos, music and videos", this);
  subtitle->setFont(PageFont(10));

  auto* modes = new QHBoxLayout;
  modes->setSpacing(24);
  for (const SModeButton& mode : kModes) {
    CSkinButton* button = nullptr;
    modes->addWidget(ModeTile(mode, this, button));
    connect(button, &QPushButton::clicked, this, [this, m = mode.Mode] { ChooseMode(m); });
  }

  auto* tools = new CSkinButton("IDP_PNG_TOOLS", "&Tools", this);
  tools->setObjectName("toolsButton");
  auto* toolsMenu = new QMenu(tools);
  toolsMenu->setObjectName("toolsMenu");
  toolsMenu->addAction("&Open Recovery Session", this, [this] {
    const QString path = QFileDialog::getOpenFileName(
        this, "Open Recovery Session", QString(), "Recovery Session (*.srs);;All files (*)");
    if (!path.isEmpty()) OpenSession(path);
  });
  connect(tools, &QPushButton::clicked, this,
          [tools, toolsMenu] { toolsMenu->popup(tools->mapToGlobal(QPoint(0, tools->height()))); });

  auto* help = new CSkinButton("IDP_PNG_HELP", "&Help", this);
  help->setObjectName("helpButton");
  auto* helpMenu = new QMenu(help);
  helpMenu->setObjectName("helpMenu");
  helpMenu->addAction("&Help Manual", this, [this] { Wizard.ShowHelp("overview", this); });
  helpMenu->addAction("&About", this, [this] { ShowAbout(); });
  connect(help, &QPushButton::clicked, this,
          [help, helpMenu] { helpMenu->popup(help->mapToGlobal(QPoint(0, help->height()))); });
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, [this] { Wizard.ShowHelp("overview", this); });

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(tools);
  bottom->addStretch();
  bottom->addWidget(help);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 20, 28, 18);
  layout->addWidget(title);
  layout->addWidget(subtitle);
  layout->addSpacing(18);
  layout->addLayout(modes);
  layout->addStretch();
  layout->addLayout(bottom);
  setMinimumSize(640, 440);
}

void CMainPage::ChooseMode(ERecoveryMode mode) {
  CActivityLog& log = Wizard.Log;
  log.Append(PageBanner("Scan Selection Page", 99));
  switch (mode) {
    case ERecoveryMode::Deleted: log.Append("Quick scan is selected\n\n"); break;
    case ERecoveryMode::Formatted: log.Append("Advanced scan is selected\n\n"); break;
    case ERecoveryMode::Advanced: log.Append("Exhustive scan is selected\n\n"); break;
  }
  if (ReadsFileSystem(mode)) log.Append(PageBanner("Drive Selection Page"));
  Wizard.ReleaseRecovery();
  Wizard.Recovery.Mode = mode;
  HideBehindNextPage();
  {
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
  if (!OpenRecoverySession(Wizard.Recovery, path.toStdString(), ESessionEntry::Menu,
                           Wizard.Prompter))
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
  if (Wizard.Flags.ExitWizard && !Wizard.Flags.ReturnHome) return false;
  Wizard.Flags.Back();
  return true;
}

void CMainPage::ShowAbout() {
  CSkinPage about(this, "IDP_PNG_ABOUTDLGBKGRND");
  about.setObjectName("aboutBox");
  about.setWindowTitle("About Ornavel");
  auto* text = new QLabel(
      "<h2>Ornavel 0.1</h2><p>Recovers lost photos (camera RAW included), music and videos "
      "from disks, memory cards, USB drives and disk images.</p><p>It only reads the drive "
      "it recovers from.</p>",
      &about);
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* layout = new QVBoxLayout(&about);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->addWidget(text);
  layout->addWidget(buttons);
  about.resize(420, 240);
  about.exec();
}

}  // namespace ornavel
