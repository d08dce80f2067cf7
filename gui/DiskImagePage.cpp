// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DiskImagePage.h"
#include "gui/PageButtons.h"
#include "gui/ProgressFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "app/RemainingTime.h"
#include "platform/BlockDevice.h"
#include "platform/SourceGuard.h"
#include "platform/SystemError.h"

namespace ornavel {

// The map as a strip, left to right over the source: what was read, what is bad, what is left.
class CRescueStrip : public QWidget {
 public:
  explicit CRescueStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("rescueStrip");
    setFixedHeight(14);
    setMinimumWidth(200);
  }
  // Takes the list by value and moves it in, so the strip paints from its own copy and does not
  // share the blocks with the running copy.
  void Show(std::vector<CRescueMap::SBlock> blocks) {
    Blocks = std::move(blocks);
    update();
  }

 protected:
  // Scales byte positions to pixels over a grey ground. On a strip 200 pixels wide for 1,000,000
  // bytes, a block from 250,000 to 500,000 runs from pixel 50 to 100.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xd0, 0xd0, 0xd0));  // non-tried
    if (Blocks.empty()) return;
    // The blocks follow each other from byte 0, so the end of the last one is the size of the
    // whole source. The check for an empty list has to come first, as back() needs an element.
    const double bytes = static_cast<double>(Blocks.back().End());
    for (const CRescueMap::SBlock& block : Blocks) {
      QColor color;
      switch (block.Status) {
        case ERescue::Finished:
          color = QColor(0x3a, 0xa0, 0x3a);
          break;
        case ERescue::BadSector:
          color = QColor(0xd0, 0x20, 0x20);
          break;
        // Both states mean that an area gave trouble but is not yet given up, so they share one
        // colour.
        case ERescue::NonTrimmed:
        case ERescue::NonScraped:
          color = QColor(0xe0, 0xa0, 0x20);
          break;
        // Areas not tried yet are left out, which lets the grey ground show through.
        default:
          continue;
      }
      // The division is done in double before scaling, so a position near the end of a huge drive
      // cannot overflow when multiplied by the width. A block's end and the next block's start are
      // the same byte and round to the same pixel, which leaves no gap between them.
      const int from = static_cast<int>(static_cast<double>(block.Pos) / bytes * width());
      const int to = static_cast<int>(static_cast<double>(block.End()) / bytes * width());
      // Even a single bad sector of a large drive stays visible.
      painter.fillRect(from, 0, std::max(to - from, 1), height(), color);
    }
  }

 private:
  std::vector<CRescueMap::SBlock> Blocks;
};

// The copy's animation: the skin's animated drawing, or a bar of sectors filling one by one.
class CCopyAnimation : public QWidget {
 public:
  // Chooses between two ways of moving: with a skin drawing, the renderer asks for its own
  // repaints; without one, the Frames timer advances the bar of cells. Neither choice changes
  // after construction.
  explicit CCopyAnimation(QWidget* parent) : QWidget(parent), Frames(new QTimer(this)) {
    setObjectName("copyAnimation");
    setFixedSize(72, 72);
    if (const QString drawing = SkinImage("scan-animation"); !drawing.isEmpty()) {
      Renderer = new QSvgRenderer(drawing, this);
      // Fits the drawing into 240 by 72 without distorting it: a square one becomes 72 by 72, one
      // of 480 by 72 becomes 240 by 36.
      setFixedSize(Renderer->defaultSize().scaled(240, 72, Qt::KeepAspectRatio));
      connect(Renderer, &QSvgRenderer::repaintNeeded, this, qOverload<>(&QWidget::update));
    }
    Frames->setInterval(150);
    connect(Frames, &QTimer::timeout, this, [this] {
      ++Frame;
      update();
    });
  }
  // A frame rate of 0 halts the drawing on its current picture. The timer is started just for the
  // bar, and stopping it when it is not running does nothing.
  void Play(bool on) {
    if (Renderer) Renderer->setFramesPerSecond(on ? 30 : 0);
    if (on && !Renderer)
      Frames->start();
    else
      Frames->stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (Renderer && Renderer->isValid()) {
      Renderer->render(&painter, rect());
      return;
    }
    const QColor on = palette().color(QPalette::Highlight);
    for (int i = 0; i < 8; ++i) {
      QColor cell = on;
      // Frame % 9 runs from 0 to 8 over eight cells: at 0 the first cell is lit, at 7 all of them,
      // and at 8 they stay lit for one more step before the bar starts again. At 150 ms a step,
      // one round takes 1,350 ms.
      cell.setAlphaF(i <= Frame % 9 ? 1.0 : 0.2);
      painter.fillRect(QRectF(4 + i * 8.0, 30, 6, 12), cell);
    }
  }

 private:
  QSvgRenderer* Renderer = nullptr;
  QTimer* Frames;
  int Frame = 0;
};

namespace {

QLineEdit* ReadOnlyField(const QString& text, const char* name, const QString& accessibleName,
                         QWidget* parent) {
  auto* field = new QLineEdit(text, parent);
  field->setObjectName(name);
  field->setAccessibleName(accessibleName);
  field->setReadOnly(true);
  // A line edit puts its cursor after the text it is given, which would scroll a long path to its
  // end; position 0 shows the beginning.
  field->setCursorPosition(0);
  return field;
}

}  // namespace

// Sets up the copy and its display but starts neither; showEvent does that. The sink exists before
// the copy that is given it, and its handler uses Copy_, which is set by the time the worker can
// send a message.
CDiskImagePage::CDiskImagePage(const CStorageMedia& source, const QString& sourceName,
                               uint64_t totalSectors, uint32_t sectorSize, const QString& imagePath,
                               IPrompter& prompter, QWidget* parent)
    : CSkinPage(parent, "IDP_PNG_DISKIMGDLGBKGRND"),
      Sink(this,
           [this](const CWorkerMessage& message) {
             Poll();  // the last percentage shows before the end box
             Copy_->OnMessage(message);
           }),
      Copy_(std::make_unique<CCreateDiskImage>(source, totalSectors, sectorSize,
                                               imagePath.toStdString(), Sink, prompter)),
      Bar(new QProgressBar(this)),
      RescueValue(new QLabel(this)),
      Strip(new CRescueStrip(this)),
      Animation(new CCopyAnimation(this)),
      Clock(new QTimer(this)),
      Watch(new QTimer(this)) {
  setObjectName("diskImagePage");
  setWindowTitle(tr("Creating Disk Image"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  const QFileInfo image(imagePath);

  auto* files = new QGridLayout;
  files->addWidget(new QLabel(tr("Source Drive       :"), this), 0, 0);
  files->addWidget(ReadOnlyField(sourceName, "imageSource", tr("Source drive"), this), 0, 1);
  files->addWidget(new QLabel(tr("Image File Path    :"), this), 1, 0);
  files->addWidget(ReadOnlyField(QDir::toNativeSeparators(image.absolutePath()), "imageFolder",
                                 tr("Image file folder"), this),
                   1, 1);
  files->addWidget(new QLabel(tr("Image File Name :"), this), 2, 0);
  files->addWidget(ReadOnlyField(image.fileName(), "imageName", tr("Image file name"), this), 2, 1);

  const SProgressFigures figures = MakeProgressFigures(
      this, Bar, "imageProgress", tr("Unreadable sectors :"), "0", "badSectorsValue");
  Bar->setAccessibleName(tr("Copy progress"));
  Strip->setAccessibleName(tr("Map of the drive"));
  Strip->setAccessibleDescription(
      tr("Green: copied; red: unreadable; orange: to be tried again; "
         "grey: not tried yet"));
  PercentValue = figures.Percent;
  RemainingValue = figures.Remaining;
  BadValue = figures.Own;

  const SRunButtons run = MakeRunButtons(this);
  PauseButton = run.Pause;
  ResumeButton = run.Resume;
  StopButton = run.Stop;
  connect(PauseButton, &QPushButton::clicked, this, &CDiskImagePage::Pause);
  connect(ResumeButton, &QPushButton::clicked, this, &CDiskImagePage::Resume);
  connect(StopButton, &QPushButton::clicked, this, &CDiskImagePage::Stop);

  auto* middle = new QHBoxLayout;
  middle->addLayout(figures.Grid, 1);
  middle->addWidget(Animation, 0, Qt::AlignVCenter);
  QHBoxLayout* buttons = RunButtonRow(run);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(MakeTitle(windowTitle()));
  layout->addSpacing(24);  // below the header band
  layout->addLayout(files);
  layout->addSpacing(10);
  layout->addLayout(middle);
  layout->addSpacing(10);
  layout->addWidget(Bar);
  layout->addSpacing(6);
  RescueValue->setObjectName("rescueValue");
  RescueValue->setWordWrap(true);
  layout->addWidget(RescueValue);
  layout->addWidget(Strip);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setFixedSize(sizeHint().expandedTo(QSize(600, 400)));
  // The copy's own buttons have the focus; the fields above say what is copied where.
  PauseButton->setFocus();

  // Two timers share the work: Clock gives the copy its seconds for the estimate and stops during
  // a pause, while Watch refreshes the figures ten times a second and notices the end.
  Clock->setInterval(1000);
  connect(Clock, &QTimer::timeout, this, &CDiskImagePage::Tick);
  Watch->setInterval(100);
  connect(Watch, &QTimer::timeout, this, &CDiskImagePage::Poll);
}

// Waits by handling events instead of blocking, so messages already queued for the page are still
// delivered. A page that was not shown, or whose copy did not start, has no worker to wait for and
// skips the loop.
CDiskImagePage::~CDiskImagePage() {
  // Messages the worker still sends are handled only while the page exists: wait for it here.
  while (Started && !StartFailed && !Copy_->WorkerDone())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

CCreateDiskImage::EResult CDiskImagePage::Result() const {
  return StartFailed ? CCreateDiskImage::EResult::Failed : Copy_->Result();
}

// A page can be shown more than once, for example after being hidden, and Started keeps the copy
// from being started again. It is set before Start, which may show a message and so let further
// events in.
void CDiskImagePage::showEvent(QShowEvent* event) {
  CSkinPage::showEvent(event);
  if (Started) return;
  Started = true;
  // The file cannot be created: the system's message has been shown; the page ends.
  if (!Copy_->Start()) {
    StartFailed = true;
    // The dialog is still in the middle of being shown here, so ending it is put off until the
    // event loop runs again.
    QTimer::singleShot(0, this, [this] { done(0); });
    return;
  }
  Animation->Play(true);
  Clock->start();
  Watch->start();
}

// The copy has to count the second first, as the remaining time is worked out from what it has
// counted.
void CDiskImagePage::Tick() {
  Copy_->Tick();
  RemainingValue->setText(QString::fromStdString(Copy_->RemainingText()));
}

// Refreshes the display and, once the worker is done, ends the page. It is called by the Watch
// timer and also ahead of each worker message.
void CDiskImagePage::Poll() {
  const int percent = Copy_->Percent();
  Bar->setValue(percent);
  PercentValue->setText(QString("%1 %").arg(percent));
  BadValue->setText(QString::number(Copy_->BadSectors()));
  RescueValue->setText(QString::fromStdString(RescueProgressText(Copy_->Rescue())));
  Strip->Show(Copy_->MapBlocks());
  // Every area tried: no time left, even when the copy was over before the clock's first tick.
  if (percent >= 100)
    RemainingValue->setText(QString::fromStdString(RemainingTimeText(1, 1, 1).value_or("")));
  // An active Watch also marks a page that has not ended yet. Once it is stopped below, a late
  // call from a message still refreshes the figures but cannot call done a second time.
  if (!Copy_->WorkerDone() || !Watch->isActive()) return;
  Watch->stop();
  Clock->stop();
  Animation->Play(false);
  Copy_->Wait();
  done(0);
}

// The button can still be pressed in the moment between the worker's end and the next Poll, hence
// the checks. Stop is disabled during the pause, and Clock is halted so that the time spent
// waiting does not spoil the estimate. Watch keeps running.
void CDiskImagePage::Pause() {
  if (!Started || StartFailed || Copy_->WorkerDone() || !Copy_->Running()) return;
  PauseButton->hide();
  ResumeButton->show();
  ResumeButton->setFocus();
  StopButton->setEnabled(false);
  Clock->stop();
  Copy_->Pause();
  Animation->Play(false);
}

// Undoes each step of Pause and lets the copy go on last, when the buttons and the clock are ready
// for it.
void CDiskImagePage::Resume() {
  if (Copy_->Running()) return;
  ResumeButton->hide();
  PauseButton->show();
  PauseButton->setFocus();
  StopButton->setEnabled(true);
  Clock->start();
  Animation->Play(true);
  Copy_->Resume();
}

void CDiskImagePage::Stop() {
  if (!Started || StartFailed || Copy_->WorkerDone() || !Copy_->Running()) return;
  // The clock goes on counting while the question is open; the copy and the animation wait.
  Animation->Play(false);
  // Asks the user and returns with the answer stored in the gate, which the next line reads; 0
  // there means that the copy is to end.
  Copy_->Stop();
  if (Copy_->Gate().KeepRunning == 0) {
    // Yes: the worker stops before its next chunk and removes the file; Poll then ends the page.
    PauseButton->setEnabled(false);
    // With both buttons off, the user cannot pause or ask again while the worker finishes. Watch
    // has to stay on, since Poll is what closes the page.
    StopButton->setEnabled(false);
    Clock->stop();
  } else {
    Animation->Play(true);
  }
}

// The base class is not called, so closing the window does not end the page by itself; that is
// left to done in Poll, after the worker has finished.
void CDiskImagePage::reject() {
  // Escape and the close box ask to stop, like Stop; while paused they do nothing.
  if (Copy_->Running()) Stop();
}

QString DefaultImagePath() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return QDir::home().filePath(QString::fromStdString(DefaultImageFileName(local)) + ".img");
}

// Runs the checks from cheapest to last, then the copy itself. No value means that the copy was
// refused or declined before it began; otherwise the result says how it ended. Each return after
// the disk is opened closes it first.
std::optional<CCreateDiskImage::EResult> CreateDiskImage(CWizard& wizard, const std::string& source,
                                                         const QString& imagePath,
                                                         QWidget* parent) {
  IPrompter& prompter = wizard.Prompter;
  // Shows the reason and returns an empty result, so a check can refuse and leave in one
  // statement.
  auto refuse = [&prompter](const std::string& text) {
    prompter.Show(text,
                  QCoreApplication::translate("ornavel::CDiskImagePage", "Error").toStdString(),
                  EIcon::Error, EButtons::Ok);
    return std::nullopt;
  };
  // Reads the last system error when called, so it has to run right after the call that failed,
  // before anything else can replace that error.
  const auto openFailure = [&source] {
    std::string reason;
    FormatSystemError(reason, GetLastSystemError());
    return QCoreApplication::translate("ornavel::CDiskImagePage", "Unable to open the drive %1.")
               .arg(QString::fromStdString(source))
               .toStdString() +
           "\n" + reason;
  };
  if (!IsSourcePath(source))
    return refuse(
        QCoreApplication::translate("ornavel::CDiskImagePage",
                                    "Cannot copy %1: not a block device or a disk image file.")
            .arg(QString::fromStdString(source))
            .toStdString());
  const ESourceKind kind = SourceKindOf(source);
  CPhysicalDisk disk;
  // A drive the user may not read is copied through the descriptor the device helper handed over.
  const auto& grant = wizard.Recovery.Grant;
  const bool opened = grant && grant->Covers(source) ? disk.Adopt(grant->Duplicate(), source, kind)
                                                     : disk.Open(source, kind);
  if (!opened) return refuse(openFailure());
  uint64_t bytes = 0;
  // A device and an image file report their size in different ways. A sector size of 0 is refused
  // here because the sector count below divides by it.
  if (!(kind == ESourceKind::Device ? disk.GetDeviceSize(bytes) : disk.GetImageFileSize(bytes)) ||
      disk.BytesPerSector == 0) {
    // The text is made before Close, which may itself change the last system error.
    const std::string failure = openFailure();
    disk.Close();
    return refuse(failure);
  }
  const std::filesystem::path image = imagePath.toStdString();
  // Checked before the page exists, because starting the copy creates the image file. An empty
  // refusal lets the copy go on.
  if (const std::string refusal = CSourceGuard(source).Refusal(image, "The image file");
      !refusal.empty()) {
    disk.Close();
    return refuse(refusal);
  }
  if (!ImageFitsOrUserAgrees(image.parent_path(), bytes, prompter)) {
    disk.Close();
    return std::nullopt;
  }
  CCreateDiskImage::EResult result;
  {
    // The page reads from disk through a reference, so the block ends its life, and with it the
    // wait for the worker, before disk is closed. The size is passed in sectors: 1,048,576 bytes
    // at 512 each are 2,048.
    CDiskImagePage page(disk, QString::fromStdString(source), bytes / disk.BytesPerSector,
                        disk.BytesPerSector, imagePath, prompter, parent);
    // Set before RunModal, since showing the page starts the copy.
    page.Copy().Log = &wizard.Log;
    page.RunModal();
    result = page.Result();
  }
  disk.Close();
  return result;
}

}  // namespace ornavel
