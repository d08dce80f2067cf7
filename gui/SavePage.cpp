// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SavePage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>

#include "gui/CoreTexts.h"
#include "gui/DestinationPage.h"
#include "gui/PageButtons.h"
#include "gui/ProgressFigures.h"

namespace ornavel {

// A turning ring of dots while the save runs, in the desktop's highlight colour.
class CSaveAnimation : public QWidget {
 public:
  // The ring stands still until Play starts the timer, which then moves it one step every 120
  // milliseconds.
  explicit CSaveAnimation(QWidget* parent) : QWidget(parent), Frames(new QTimer(this)) {
    setObjectName("saveAnimation");
    setFixedSize(72, 72);
    Frames->setInterval(120);
    connect(Frames, &QTimer::timeout, this, [this] {
      ++Frame;
      update();
    });
  }
  // The frame number is kept on stopping, so after a pause the ring goes on from where it stood.
  void Play(bool on) {
    if (on)
      Frames->start();
    else
      Frames->stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // PaintTurningDots is given no position, so the origin is moved to the middle of the widget
    // first.
    painter.translate(rect().center());
    PaintTurningDots(painter, palette(), Frame, 28, 5);
  }

 private:
  QTimer* Frames;
  // Counts up without wrapping; at one step in 120 milliseconds an int lasts about eight years.
  int Frame = 0;
};

// Builds the page without starting the save. Sink goes to the save run by reference and so has to
// be built before Run_. From then on worker messages reach OnMessage, the clock drives Tick, and
// FinishIfEnded turns the page into its report.
CSaveMainDlg::CSaveMainDlg(CWizard& wizard, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      Sink(this, [this](const CWorkerMessage& message) { OnMessage(message); }),
      Run_(std::make_unique<CSaveRun>(wizard.Recovery, Sink, wizard.Prompter)),
      Bar(new QProgressBar(this)),
      Animation(new CSaveAnimation(this)),
      Clock(new QTimer(this)) {
  setObjectName("savePage");
  setWindowTitle(tr("Ornavel"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  // Together with the empty reject this leaves Finish as the way to close the page.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  const SProgressFigures figures = MakeProgressFigures(
      this, Bar, "saveProgress", tr("No. of files saved  :"), "0", "countValue");
  PercentValue = figures.Percent;
  RemainingValue = figures.Remaining;
  CountValue = figures.Own;

  Finish = new CSkinButton("IDP_PNG_FINISH", tr("&Finish"), this);
  Finish->setObjectName("finishButton");
  Finish->setEnabled(false);  // until the save has ended
  connect(Finish, &QPushButton::clicked, this, [this] { done(0); });
  OutcomeText = new QLabel(this);
  OutcomeText->setObjectName("outcomeText");
  OutcomeText->setAccessibleName(tr("How the save went"));
  OutcomeText->setWordWrap(true);
  OutcomeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  OutcomeText->hide();
  DetailsButton = new QPushButton(tr("&Details"), this);
  DetailsButton->setObjectName("detailsButton");
  DetailsButton->setCheckable(true);
  DetailsButton->hide();
  Details = new QPlainTextEdit(this);
  Details->setObjectName("outcomeDetails");
  Details->setAccessibleName(tr("Items not saved whole"));
  Details->setReadOnly(true);
  Details->hide();
  connect(DetailsButton, &QPushButton::toggled, Details, &QWidget::setVisible);
  OpenFolderButton = new QPushButton(tr("&Open folder"), this);
  OpenFolderButton->setObjectName("openFolderButton");
  OpenFolderButton->hide();
  connect(OpenFolderButton, &QPushButton::clicked, this, &CSaveMainDlg::OpenFolder);
  const SRunButtons run = MakeRunButtons(this);
  PauseButton = run.Pause;
  ResumeButton = run.Resume;
  StopButton = run.Stop;
  QPushButton* help = MakeHelpButton(this, Wizard, "saving");
  connect(PauseButton, &QPushButton::clicked, this, &CSaveMainDlg::Pause);
  connect(ResumeButton, &QPushButton::clicked, this, &CSaveMainDlg::Resume);
  connect(StopButton, &QPushButton::clicked, this, &CSaveMainDlg::Stop);

  auto* top = new QVBoxLayout;
  top->addWidget(Animation, 0, Qt::AlignHCenter);
  top->addSpacing(8);
  top->addLayout(figures.Grid, 1);
  QHBoxLayout* buttons = RunButtonRow(run);
  buttons->insertWidget(0, help);
  buttons->addWidget(Finish);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(MakeTitle(tr("Saving the recovered files")));
  layout->addSpacing(22);  // below the header band
  layout->addLayout(top);
  layout->addSpacing(10);
  layout->addWidget(Bar);
  layout->addWidget(OutcomeText);
  auto* outcomeButtons = new QHBoxLayout;
  outcomeButtons->addWidget(DetailsButton);
  outcomeButtons->addStretch(1);
  outcomeButtons->addWidget(OpenFolderButton);
  layout->addLayout(outcomeButtons);
  layout->addWidget(Details, 1);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  resize(sizeHint().expandedTo(QSize(560, 380)));  // the layout keeps it from squeezing

  // Once a second, but only from showEvent on.
  Clock->setInterval(1000);
  connect(Clock, &QTimer::timeout, this, &CSaveMainDlg::Tick);
}

// Run_ and Sink must outlive the worker that uses them, so their destruction waits here. A page
// that was never shown has no worker to wait for, hence the test of Started.
CSaveMainDlg::~CSaveMainDlg() {
  // After a stop the worker may still be writing its current item and reporting it; its messages
  // are delivered (and ignored) until it has returned.
  while (Run_ && Started && !Run_->WorkerDone())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Qt may send this event again when a window is hidden and shown, so Started lets the save begin
// only once.
void CSaveMainDlg::showEvent(QShowEvent* event) {
  CSkinPage::showEvent(event);
  if (Started) return;
  Started = true;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills a struct of our own, where plain localtime returns a buffer shared by the whole process.
  localtime_r(&now, &local);
  Animation->Play(true);
  Run_->Start(local);
  Clock->start();
}

// Messages that arrive after the end are dropped, so late reports cannot change the final figures.
// The display is refreshed before the check for the end, so the report stands beside the last
// counts.
void CSaveMainDlg::OnMessage(const CWorkerMessage& message) {
  if (Closing) return;
  Run_->OnMessage(message);  // the end of the save shows its box from here
  Show();
  FinishIfEnded();
}

void CSaveMainDlg::Show() {
  const int percent = Run_->Percent();
  Bar->setValue(percent);
  PercentValue->setText(QString("%1 %").arg(percent));
  CountValue->setText(QString::number(Run_->ItemsSaved()));
  RemainingValue->setText(QString::fromStdString(Run_->RemainingText()));
}

// Between messages only the remaining time is written anew; percent and count change with the
// worker's reports.
void CSaveMainDlg::Tick() {
  Run_->Tick();
  RemainingValue->setText(QString::fromStdString(Run_->RemainingText()));
}

// Stop is disabled during a pause and comes back with Resume. The clock stops as well, so no ticks
// reach the run meanwhile.
void CSaveMainDlg::Pause() {
  if (Closing || !Run_->Running()) return;
  PauseButton->hide();
  ResumeButton->show();
  // The button just hidden cannot hold the focus, so it moves to the one in its place.
  ResumeButton->setFocus();
  StopButton->setEnabled(false);
  Clock->stop();
  Run_->Pause();
  Animation->Play(false);
}

void CSaveMainDlg::Resume() {
  if (Closing) return;
  ResumeButton->hide();
  PauseButton->show();
  PauseButton->setFocus();
  StopButton->setEnabled(true);
  Clock->start();
  Animation->Play(true);
  Run_->Resume();
}

// Ticks and animation rest while the question is open; after a No they start again below.
void CSaveMainDlg::Stop() {
  if (Closing || !Run_->Running() || Run_->Finished()) return;
  Clock->stop();
  Animation->Play(false);
  Run_->Stop();  // the question; a Yes ends the save as aborted, box included
  // True after a Yes, and also when the save reached its end by itself while the question was
  // open.
  if (Run_->Finished()) {
    FinishIfEnded();
    return;
  }
  Clock->start();
  Animation->Play(true);
}

// Called after each message and after Stop; Closing makes sure the report is built only once.
void CSaveMainDlg::FinishIfEnded() {
  if (Closing || !Run_->Finished()) return;
  Closing = true;
  Clock->stop();
  Animation->Play(false);
  PauseButton->setEnabled(false);
  ResumeButton->setEnabled(false);
  StopButton->setEnabled(false);
  const std::string text = Run_->EndText();
  // The first line is the headline and the rest are details: "Done\nA.jpg" gives Done and A.jpg.
  // Without a line break find returns npos, substr takes the whole text, and the Details button
  // stays hidden.
  const size_t headlineEnd = text.find('\n');
  OutcomeText->setText(CoreText(text.substr(0, headlineEnd)));
  OutcomeText->show();
  if (headlineEnd != std::string::npos) {
    Details->setPlainText(QString::fromStdString(text.substr(headlineEnd + 1)));
    DetailsButton->show();
  }
  // What a stopped or failed save wrote is there too.
  OpenFolderButton->setVisible(
      QFileInfo::exists(QString::fromStdString(Run_->TargetFolder().string())));
  // CResultsPage::Next reads this to show the results again, after a stopped save as after a
  // complete one.
  Wizard.Flags.BackToResults = true;
  Finish->setEnabled(true);
  Finish->setDefault(true);
  // Comes after enabling, because a disabled button cannot take the focus.
  Finish->setFocus();
}

void CSaveMainDlg::OpenFolder() {
  // A compressed save's archive is shown in the folder holding it.
  const std::filesystem::path target = Run_->TargetFolder();
  // For a compressed save with target out/files.zip this opens out; otherwise the target is the
  // folder itself.
  const QUrl folder = QUrl::fromLocalFile(
      QString::fromStdString((Run_->Compressed() ? target.parent_path() : target).string()));
  // An opener set on the wizard takes the place of the desktop's own.
  if (Wizard.DestinationOpener)
    Wizard.DestinationOpener(folder);
  else
    QDesktopServices::openUrl(folder);
}

// Escape would otherwise close the page while the worker is still writing.
void CSaveMainDlg::reject() {}

// Returns when the dialog has closed and gives no result; the caller learns the outcome from the
// wizard's flags.
void RunSavePage(CWizard& wizard, QWidget* parent) {
  CDummyDlg page(wizard, parent);
  page.RunModal();
}

}  // namespace ornavel
