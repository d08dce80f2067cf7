#include "gui/SavePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "app/RecoverySource.h"
#include "platform/ByteSize.h"
#include "platform/SameDrive.h"

namespace ornavel {

CSavePage::CSavePage(CWizard& wizard, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      Sink(this,
           [this](const CWorkerMessage& message) {
             Run_->OnMessage(message);
             Poll();
           }),
      Run_(std::make_unique<CSaveRun>(wizard.Recovery, Sink, wizard.Prompter)),
      Bar(new QProgressBar(this)),
      Status(new QLabel("preparing...", this)),
      Clock(new QTimer(this)),
      Watch(new QTimer(this)) {
  setObjectName("savePage");
  setWindowTitle("Saving");
  QLabel* title = MakeTitle(
      QString("Saving %1 file(s), %2")
          .arg(wizard.Recovery.Save.FilesSelected)
          .arg(QString::fromStdString(FormatByteSize(wizard.Recovery.Save.BytesSelected))));
  Bar->setRange(0, 100);
  Bar->setObjectName("saveProgress");
  Status->setObjectName("saveStatus");
  PauseButton = new CSkinButton("IDP_PNG_PAUSE", "&Pause", this);
  PauseButton->setObjectName("pauseButton");
  connect(PauseButton, &QPushButton::clicked, this, [this] {
    if (Run_->Running()) {
      Run_->Pause();
      Clock->stop();
      PauseButton->setText("&Resume");
    } else {
      Run_->Resume();
      Clock->start();
      PauseButton->setText("&Pause");
    }
  });
  auto* stop = new CSkinButton("IDP_PNG_STOP", "&Stop", this);
  stop->setObjectName("stopButton");
  connect(stop, &QPushButton::clicked, this, [this] {
    if (Run_->Running()) Run_->Stop();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(PauseButton);
  buttons->addWidget(stop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->addWidget(title);
  layout->addSpacing(22);  // below the header band
  layout->addWidget(Bar);
  layout->addWidget(Status);
  layout->addLayout(buttons);
  setFixedSize(sizeHint().expandedTo(QSize(520, 220)));
  Clock->setInterval(1000);
  connect(Clock, &QTimer::timeout, this, [this] { Run_->Tick(); });
  Watch->setInterval(100);
  connect(Watch, &QTimer::timeout, this, &CSavePage::Poll);
}

CSavePage::~CSavePage() {
  while (Run_ && Started && !Run_->WorkerDone())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void CSavePage::showEvent(QShowEvent* event) {
  CSkinPage::showEvent(event);
  if (Started) return;
  Started = true;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Run_->Start(local);
  Clock->start();
  Watch->start();
}

void CSavePage::Poll() {
  Bar->setValue(Run_->Percent());
  Status->setText(QString("%1 file(s) saved    %2")
                      .arg(Run_->ItemsSaved())
                      .arg(QString::fromStdString(Run_->RemainingText())));
  if (Run_->WorkerDone() && Watch->isActive()) {
    Watch->stop();
    Clock->stop();
    Run_->Wait();
    done(0);
  }
}

void CSavePage::reject() {
  if (Run_->Running()) Run_->Stop();
}

void RunSavePage(CWizard& wizard, QWidget* parent) {
  CRecovery& recovery = wizard.Recovery;
  QFileDialog folders(parent, "Choose where to save the recovered files", QDir::homePath());
  folders.setObjectName("saveFolderDialog");
  folders.setFileMode(QFileDialog::Directory);
  folders.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (folders.exec() != QDialog::Accepted || folders.selectedFiles().isEmpty()) return;
  const QString folder = folders.selectedFiles().front();
  if (IsOnSourceDrive(folder.toStdString(), recovery.SourceName)) {
    wizard.Prompter.Show("The folder " + folder.toStdString() +
                             " is on the drive being recovered. Choose a folder on another "
                             "drive, so that nothing you want back is overwritten.",
                         "Error", EIcon::Error, EButtons::Ok);
    return;
  }
  if (!ReadsFileSystem(recovery.Mode) && !recovery.Source) {
    recovery.Source = std::make_unique<CPhysicalDisk>();
    if (!OpenRecoverySource(recovery, *recovery.Source)) {
      recovery.Source.reset();
      wizard.Prompter.Show("Drive disconnected, please reconnect the drive.", "Error", EIcon::Error,
                           EButtons::Ok);
      return;
    }
  }
  recovery.Save.DestinationPath = folder.toStdString();
  recovery.Save.CompressOutput = false;
  LogSelection(recovery.Save, wizard.Log);
  {
    // The save tells how it ended in its own box.
    CSavePage page(wizard, parent);
    page.RunModal();
  }
  wizard.Flags.BackToResults = true;
}

}  // namespace ornavel
