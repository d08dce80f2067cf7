// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ScanPage.h"
#include "gui/PageButtons.h"
#include "gui/ProgressFigures.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace ornavel {

// The scan animation: the skin's animated drawing, or its frames one after another.
class CScanAnimation : public QWidget {
 public:
  // Looks for scan-animation-0 to scan-animation-7 and stops at the first gap: with 0, 1 and 3
  // present, only 0 and 1 play. The single animated drawing is tried only when there is no frame
  // 0.
  explicit CScanAnimation(QWidget* parent) : QWidget(parent), Frames(new QTimer(this)) {
    setObjectName("scanAnimation");
    setFixedSize(72, 72);
    for (int i = 0; i < 8; ++i) {
      const QString frame = SkinImage(QString("scan-animation-%1").arg(i));
      if (frame.isEmpty()) break;
      FramePaths << frame;
    }
    if (FramePaths.isEmpty()) {
      const QString drawing = SkinImage("scan-animation");
      if (!drawing.isEmpty()) {
        Renderer = new QSvgRenderer(drawing, this);
        setFixedSize(Renderer->defaultSize().scaled(240, 72, Qt::KeepAspectRatio));
        connect(Renderer, &QSvgRenderer::repaintNeeded, this, qOverload<>(&QWidget::update));
      }
    }
    Frames->setInterval(120);
    connect(Frames, &QTimer::timeout, this, [this] {
      ++Frame;
      update();
    });
  }
  // Zero frames per second halts the drawing's own clock. Frame is left as it is, so separate
  // frames go on from the picture where they stopped.
  void Play(bool on) {
    if (Renderer) Renderer->setFramesPerSecond(on ? 30 : 0);
    if (on)
      Frames->start();
    else
      Frames->stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Frame only counts up, so the remainder picks the picture: with 3 frames, a Frame of 7 shows
    // the one at index 1.
    if (!FramePaths.isEmpty()) {
      QSvgRenderer(FramePaths[Frame % FramePaths.size()]).render(&painter, rect());
    } else if (Renderer && Renderer->isValid()) {
      Renderer->render(&painter, rect());
    } else {
      // No skin: a ring of dots turning.
      painter.translate(rect().center());
      PaintTurningDots(painter, palette(), Frame, 34, 6);
    }
  }

 private:
  QStringList FramePaths;
  QSvgRenderer* Renderer = nullptr;
  QTimer* Frames;
  int Frame = 0;
};

// The header declares Sink before Run_, so the sink exists when the run is given it and is
// destroyed after the run. Nothing is scanned yet: the first showEvent starts the run.
CScanPage::CScanPage(CWizard& wizard, IVolumeScan* volume, IPrompter& prompter, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      Sink(this, [this](const CWorkerMessage& message) { OnMessage(message); }),
      Run_(std::make_unique<CScanRun>(wizard.Recovery, Sink, prompter, volume)),
      Bar(new QProgressBar(this)),
      TypeCountsValue(new QLabel(this)),
      Animation(new CScanAnimation(this)),
      Clock(new QTimer(this)),
      Watch(new QTimer(this)) {
  setObjectName("scanPage");
  const ERecoveryMode mode = wizard.Recovery.Mode;
  setWindowTitle(mode == ERecoveryMode::Deleted     ? tr("Recover Deleted")
                 : mode == ERecoveryMode::Formatted ? tr("Recover Formatted")
                                                    : tr("Recover Advanced"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  const bool carving = !ReadsFileSystem(mode);
  const SProgressFigures figures = MakeProgressFigures(
      this, Bar, "scanProgress", carving ? tr("No. of files found  :") : tr("Selected Drive   :"),
      carving ? "0" : QString::fromStdString(wizard.Recovery.SourceName), "countValue");
  PercentValue = figures.Percent;
  RemainingValue = figures.Remaining;
  CountValue = figures.Own;
  // The items found per type, as the scan settles them ("JPG 12 · PNG 3").
  TypeCountsValue->setObjectName("typeCounts");
  // The text is built from the names of found items, so it must not be read as rich text.
  TypeCountsValue->setTextFormat(Qt::PlainText);
  TypeCountsValue->setWordWrap(true);
  TypeCountsValue->setVisible(carving);

  const SRunButtons run = MakeRunButtons(this);
  PauseButton = run.Pause;
  ResumeButton = run.Resume;
  StopButton = run.Stop;
  connect(PauseButton, &QPushButton::clicked, this, &CScanPage::Pause);
  connect(ResumeButton, &QPushButton::clicked, this, &CScanPage::Resume);
  connect(StopButton, &QPushButton::clicked, this, &CScanPage::Stop);

  auto* top = new QVBoxLayout;
  top->addWidget(Animation, 0, Qt::AlignHCenter);
  top->addSpacing(8);
  top->addLayout(figures.Grid, 1);
  top->addWidget(TypeCountsValue);
  QHBoxLayout* buttons = RunButtonRow(run);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(MakeTitle(windowTitle()));
  layout->addSpacing(22);  // below the header band
  layout->addLayout(top);
  layout->addSpacing(10);
  layout->addWidget(Bar);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setFixedSize(sizeHint().expandedTo(QSize(560, 380)));

  Clock->setInterval(1000);
  connect(Clock, &QTimer::timeout, this, &CScanPage::Tick);
  // Watch runs on through a pause and after a stop, when Clock stands still, so the worker's end
  // is still noticed.
  Watch->setInterval(100);
  connect(Watch, &QTimer::timeout, this, &CScanPage::Poll);
}

// Started keeps a page that was never shown from waiting for the end of a run it never started.
CScanPage::~CScanPage() {
  // The worker may still be finishing its current sector after a stop; nothing it sends is
  // handled once the page has gone, so wait for it here while messages can still be delivered.
  while (Run_ && Started && !Run_->WorkerEnded())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void CScanPage::showEvent(QShowEvent* event) {
  CSkinPage::showEvent(event);
  if (Started) return;
  Started = true;
  Animation->Play(true);
  Run_->Start();
  Clock->start();
  Watch->start();
}

void CScanPage::OnMessage(const CWorkerMessage& message) {
  // The run takes the message first, because the code below reads the run's list of found items.
  Run_->OnMessage(message);
  if (const auto* found = std::get_if<SScanFound>(&message))
    CountValue->setText(QString::number(found->Count));
  if (const auto* listed = std::get_if<SScanListed>(&message)) {
    // Counted remembers how far the list has been tallied: at 3, a message with a count of 5 adds
    // items 3 and 4, and the same message again adds none.
    for (; Counted < listed->Count; ++Counted)
      TypeCounts.Add(Run_->FoundItems()[Counted]->Name);
    TypeCountsValue->setText(QString::fromStdString(TypeCounts.Text()));
  }
  Poll();
}

void CScanPage::Tick() {
  Run_->Tick();
  RemainingValue->setText(QString::fromStdString(Run_->RemainingText()));
}

// Reached from Watch and after each message, so Closing lets the closing steps run once although
// the worker stays ended.
void CScanPage::Poll() {
  const int percent = Run_->Percent();
  Bar->setValue(percent);
  PercentValue->setText(QString("%1 %").arg(percent));
  if (Run_->WorkerEnded() && !Closing) {
    Closing = true;
    Clock->stop();
    Watch->stop();
    RemainingValue->setText(QString::fromStdString(Run_->RemainingText()));
    // The page is the timer's context, so the call is dropped if the page goes first. The run is
    // waited for before done(0) reports the page finished, which is what RunModal's loop waits
    // for.
    QTimer::singleShot(1000, this, [this] {
      Run_->Wait();
      Animation->Play(false);
      done(0);
    });
  }
}

// Swaps Pause for Resume, moves the focus to the button now shown and leaves Stop disabled until
// Resume. With Clock stopped, no Tick reaches the run while it is paused.
void CScanPage::Pause() {
  if (!Run_->HasWorker() || Closing) return;
  PauseButton->hide();
  ResumeButton->show();
  ResumeButton->setFocus();
  StopButton->setEnabled(false);
  Clock->stop();
  Run_->Pause();
  Animation->Play(false);
}

void CScanPage::Resume() {
  ResumeButton->hide();
  PauseButton->show();
  PauseButton->setFocus();
  StopButton->setEnabled(true);
  Clock->start();
  Animation->Play(true);
  Run_->Resume();
}

void CScanPage::Stop() {
  if (!Run_->Running() || Closing) return;
  const bool asking = Run_->HasWorker();
  if (asking) {
    Clock->stop();
    Animation->Play(false);
  }
  Run_->Stop();
  if (!asking) return;
  // KeepRunning at 0 means the stop holds: the buttons go dead and Poll closes the page once the
  // worker ends. Otherwise the clock and animation halted above start again.
  if (Run_->Gate().KeepRunning == 0) {
    StoppedByUser = true;
    PauseButton->setEnabled(false);
    ResumeButton->setEnabled(false);
    StopButton->setEnabled(false);
  } else {
    Clock->start();
    Animation->Play(true);
  }
}

// QDialog's own reject is not called, so the page stays open until Poll closes it.
void CScanPage::reject() {
  // Escape and the close box ask to stop, like Stop; while paused they do nothing.
  if (Run_->Running()) Stop();
}

}  // namespace ornavel
