// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PreviewWindow.h"

#include <libraw/libraw.h>

#include <QAccessibleWidget>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "app/RecoverySource.h"
#include "fs/LogicalDisk.h"
#include "gui/Skin.h"
#include "pages/TypeInfo.h"
#include "platform/ByteSize.h"
#include "platform/OutputFiles.h"
#include "platform/RunGate.h"
#include "save/CarvedSave.h"
#include "save/VolumeSave.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

// The picture's scroll area takes the focus (the arrow keys scroll a zoomed picture): it speaks
// as the picture it shows, not as a bare pane.
QAccessibleInterface* PictureAccessible(const QString& className, QObject* object) {
  // Returning null leaves other objects to the remaining accessibility factories. The object name
  // must match the one the CPreviewWindow constructor gives its scroll area, or the picture falls
  // back to being announced as a plain pane.
  if (className != "QScrollArea" || object->objectName() != "previewPicture") return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

// A volume item's bytes into the staged file.
class CFileSink : public IByteSink {
 public:
  explicit CFileSink(COutputFile& file) : File(file) {}
  void Write(const uint8_t* bytes, size_t length) override {
    // A failure sticks: once one write returns non-zero, Ok stays false and later blocks are
    // skipped. Write has no result of its own, so the caller must read Ok after the copy.
    Ok = Ok && File.Write(bytes, length) == 0;
  }
  bool Ok = true;

 private:
  COutputFile& File;
};

// Builds rich text for the label beside the picture. The name is escaped so that a found name such
// as "<b>x" is shown literally instead of being taken as markup. The size is that of the staged
// file, while the dimensions and depth are those of the decoded image.
QString Properties(const QString& name, const QFileInfo& file, const QImage& image,
                   const QByteArray& format) {
  return QCoreApplication::translate(
             "ornavel::CPreviewWindow",
             "<b>%1</b><br>Format: %2<br>Size: %3 (%4 bytes)<br>Dimensions: %5 x %6 "
             "pixels<br>Colour depth: %7 bits")
      .arg(name.toHtmlEscaped(), QString::fromLatin1(format).toUpper(),
           QString::fromStdString(FormatByteSize(static_cast<uint64_t>(file.size()))))
      .arg(file.size())
      .arg(image.width())
      .arg(image.height())
      .arg(image.depth());
}

}  // namespace

// The player, audio output and controls are all children of the window, so closing it destroys
// them together and ends the playback. The file at path must already be complete, because playback
// starts before this function returns.
QDialog* OpenMediaPreview(const QString& path, const QString& name, QWidget* parent) {
  auto* window = new QDialog(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName("mediaPreview");
  window->setWindowTitle(
      QCoreApplication::translate("ornavel::CPreviewWindow", "Preview - %1").arg(name));
  auto* player = new QMediaPlayer(window);
  auto* audio = new QAudioOutput(window);
  player->setAudioOutput(audio);
  auto* video = new QVideoWidget(window);
  video->setMinimumSize(480, 270);
  player->setVideoOutput(video);
  auto* play =
      new QPushButton(QCoreApplication::translate("ornavel::CPreviewWindow", "&Play"), window);
  play->setObjectName("playButton");
  auto* stop =
      new QPushButton(QCoreApplication::translate("ornavel::CPreviewWindow", "&Stop"), window);
  auto* position = new QSlider(Qt::Horizontal, window);
  position->setAccessibleName(QCoreApplication::translate("ornavel::CPreviewWindow", "Position"));
  // The button's text names what the next click will do, so it changes together with the player's
  // state. A player that is paused or stopped takes the second branch.
  QObject::connect(play, &QPushButton::clicked, player, [player, play] {
    if (player->playbackState() == QMediaPlayer::PlayingState) {
      player->pause();
      play->setText(QCoreApplication::translate("ornavel::CPreviewWindow", "&Play"));
    } else {
      player->play();
      play->setText(QCoreApplication::translate("ornavel::CPreviewWindow", "&Pause"));
    }
  });
  QObject::connect(stop, &QPushButton::clicked, player, &QMediaPlayer::stop);
  // The slider counts in milliseconds, so a clip of 90 seconds gives it the range 0 to 90000. The
  // narrowing to int holds for durations up to about 24.8 days.
  QObject::connect(player, &QMediaPlayer::durationChanged, position,
                   [position](qint64 ms) { position->setRange(0, static_cast<int>(ms)); });
  QObject::connect(player, &QMediaPlayer::positionChanged, position,
                   [position](qint64 ms) { position->setValue(static_cast<int>(ms)); });
  // sliderMoved comes from the user's dragging and not from setValue, so the position updates
  // connected above do not turn into seeks that would make playback stutter.
  QObject::connect(position, &QSlider::sliderMoved, player,
                   [player](int ms) { player->setPosition(ms); });
  QObject::connect(player, &QMediaPlayer::errorOccurred, window,
                   [window, path](QMediaPlayer::Error, const QString& text) {
                     // Qt cannot play it here: the desktop's own player may.
                     window->setWindowTitle(window->windowTitle() + " - " + text);
                     QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                   });
  auto* controls = new QHBoxLayout;
  controls->addWidget(play);
  controls->addWidget(stop);
  controls->addWidget(position, 1);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(video, 1);
  layout->addLayout(controls);
  // The source is set after the connections are made, so that an early duration or error signal
  // finds its receiver.
  player->setSource(QUrl::fromLocalFile(path));
  window->resize(560, 380);
  window->show();
  player->play();
  // Playback was started here and not by a click, so the click handler has not set the button's
  // text.
  play->setText(QCoreApplication::translate("ornavel::CPreviewWindow", "&Pause"));
  return window;
}

// Has two routes to the same result: items of a file system are copied through their volume's
// reader, and carved items go through WriteCarvedItem on a private copy of their node. Either way
// a path is returned only after the write reports success, so callers need test nothing but
// emptiness.
QString StagePreviewFile(CWizard& wizard, const CNode& item, const QString& folder) {
  CRecovery& recovery = wizard.Recovery;
  // The copies are of a user's files: only the user may enter their folder.
  COutputFolder staging;
  if (OpenPrivateFolder(QFile::encodeName(folder).toStdString(), staging) != 0) {
    wizard.Prompter.Show(
        QCoreApplication::translate("ornavel::CPreviewWindow",
                                    "Unable to create the preview folder %1.")
            .arg(folder)
            .toStdString(),
        QCoreApplication::translate("ornavel::CPreviewWindow", "Error").toStdString(), EIcon::Error,
        EButtons::Ok);
    return {};
  }
  // The found name may hold anything a disk holds: only its extension is kept.
  const QString suffix = QFileInfo(QString::fromStdString(item.Name)).suffix();
  // The item's address in hexadecimal makes the name: "holiday.jpg" held at 0x55d0a1b0 becomes
  // "preview-55d0a1b0.jpg". The same item therefore gets the same file again, and two items in
  // memory at once cannot collide. The extension is kept because the image reader and the
  // desktop's player may use it to choose a format.
  const QString name =
      QString("preview-%1.%2").arg(reinterpret_cast<quintptr>(&item), 0, 16).arg(suffix);
  const QString path = QDir(folder).filePath(name);
  if (ReadsFileSystem(recovery.Mode)) {
    CLogicalDisk* reader = recovery.ReaderOf(item);
    if (!reader) return {};
    // An earlier preview of the item is replaced; the file is named only once it is whole.
    COutputFile file;
    if (file.Create(staging, QFile::encodeName(name).toStdString(), EReplace::Entry, 0600) != 0)
      return {};
    CFileSink sink(file);
    CRunGate gate;
    // The gate is local to this call and is set to run before the copy starts; the preview has no
    // pause or stop control connected to it.
    gate.KeepRunning = 1;
    // Only a whole copy is previewed; a part of a file would show as a damaged one.
    const bool whole = CopyVolumeItem(*reader, item, sink, gate);
    // The order matters: && reaches Commit only when the copy was whole and each write succeeded,
    // so a partial file never gets the final name.
    return whole && sink.Ok && file.Commit() == 0 ? path : QString();
  }
  // Carved items are read again from the drive, which may have been pulled since the scan.
  CPhysicalDisk source;
  if (!OpenRecoverySource(recovery, source)) {
    wizard.Prompter.Show(
        QCoreApplication::translate("ornavel::CPreviewWindow",
                                    "Drive disconnected, please reconnect the drive.")
            .toStdString(),
        QCoreApplication::translate("ornavel::CPreviewWindow", "Error").toStdString(), EIcon::Error,
        EButtons::Ok);
    return {};
  }
  // WriteCarvedItem names the file after the item; the staged copy takes our safe name, and
  // keeps every place the item's bytes lie (its pieces too).
  const CFoundTree copy(CopyTree(&item));
  CNode& staged = *copy.Root();
  staged.Name = QFileInfo(path).fileName().toStdString();
  SSaveState state;
  CRunGate gate;
  gate.KeepRunning = 1;
  const SSaveContext context{state, gate, nullptr, wizard.Prompter, recovery.Log};
  std::string problem;
  // A second preview of the item replaces the first.
  staging.Remove(QFileInfo(path).fileName().toStdString());
  const ECarvedWrite written = WriteCarvedItem(staged, source, staging, context, problem);
  return written == ECarvedWrite::Written ? path : QString();
}

// The embedded picture comes in one of two forms handled here: a JPEG, which Qt decodes, or an
// uncompressed bitmap of three 8-bit colours. Any other form, or a failure to open or unpack,
// leaves the image null, which Open reports to the user.
QImage RawThumbnail(const QString& path) {
  libraw_data_t* raw = libraw_init(0);
  if (!raw) return {};
  QImage image;
  // The thumbnail can be unpacked only from a file that is already open, so the && also fixes the
  // order of the two calls.
  if (libraw_open_file(raw, QFile::encodeName(path).constData()) == LIBRAW_SUCCESS &&
      libraw_unpack_thumb(raw) == LIBRAW_SUCCESS) {
    int error = 0;
    // The block returned here is allocated by LibRaw and must be given back with
    // libraw_dcraw_clear_mem. The QImage wrapped around a bitmap merely borrows that memory, hence
    // the copy() before it is released. The row length is passed explicitly because the rows are
    // packed: a width of 161 takes 483 bytes, where QImage would otherwise assume 484.
    if (libraw_processed_image_t* thumb = libraw_dcraw_make_mem_thumb(raw, &error)) {
      if (thumb->type == LIBRAW_IMAGE_JPEG)
        image.loadFromData(thumb->data, static_cast<int>(thumb->data_size), "JPEG");
      else if (thumb->type == LIBRAW_IMAGE_BITMAP && thumb->colors == 3 && thumb->bits == 8)
        image = QImage(thumb->data, thumb->width, thumb->height, thumb->width * 3,
                       QImage::Format_RGB888)
                    .copy();
      libraw_dcraw_clear_mem(thumb);
    }
  }
  // Reached on success and failure alike once libraw_init has succeeded, so the handle is not
  // leaked when a file cannot be read.
  libraw_close(raw);
  return image;
}

// Stages the bytes first, then chooses the viewer from the extension of the item's found name. The
// windows are not kept here: each deletes itself when closed.
void CPreviewWindow::Open(CWizard& wizard, const CNode& item, QWidget* parent) {
  const QString name = QString::fromStdString(item.Name);
  const QString path = StagePreviewFile(wizard, item, wizard.PreviewFolder);
  if (path.isEmpty()) return;
  switch (PreviewKindFor(item.Name)) {
    case EPreviewKind::Media:
      OpenMediaPreview(path, name, parent);
      return;
    case EPreviewKind::CameraRaw: {
      const QImage thumb = RawThumbnail(path);
      if (thumb.isNull()) {
        wizard.Prompter.Show(
            QCoreApplication::translate("ornavel::CPreviewWindow",
                                        "This RAW file holds no preview image.")
                .toStdString(),
            QCoreApplication::translate("ornavel::CPreviewWindow", "Information").toStdString(),
            EIcon::Information, EButtons::Ok);
        return;
      }
      auto* window = new CPreviewWindow(
          name, thumb,
          Properties(
              name, QFileInfo(path), thumb,
              QCoreApplication::translate("ornavel::CPreviewWindow", "embedded preview").toUtf8()),
          parent);
      window->show();
      return;
    }
    case EPreviewKind::Image: {
      QImageReader reader(path);
      // Applies the orientation stored in the photo, so the properties give the size as displayed:
      // a 4000 x 3000 picture marked as turned by 90 degrees is listed as 3000 x 4000.
      reader.setAutoTransform(true);
      // The format is asked for before read(), as QImageReader requires; afterwards the answer is
      // no longer reliable.
      const QByteArray format = reader.format();
      const QImage image = reader.read();
      if (image.isNull()) {
        wizard.Prompter.Show(
            QCoreApplication::translate("ornavel::CPreviewWindow", "The image cannot be shown: %1")
                .arg(reader.errorString())
                .toStdString(),
            QCoreApplication::translate("ornavel::CPreviewWindow", "Information").toStdString(),
            EIcon::Information, EButtons::Ok);
        return;
      }
      auto* window =
          new CPreviewWindow(name, image, Properties(name, QFileInfo(path), image, format), parent);
      window->show();
      return;
    }
    case EPreviewKind::None:
      return;
  }
}

CPreviewWindow::CPreviewWindow(const QString& name, const QImage& image, const QString& properties,
                               QWidget* parent)
    : QDialog(parent), Image(image), Picture(new QLabel), Scroll(new QScrollArea(this)) {
  // The factory is global to the application, so the static makes the first window install it and
  // later windows skip it. installFactory returns nothing; the comma expression supplies the value
  // for the initialiser.
  static const bool pictureSpeaks = (QAccessible::installFactory(PictureAccessible), true);
  (void)pictureSpeaks;
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("imagePreview");
  setWindowTitle(tr("Preview - %1").arg(name));
  Picture->setAlignment(Qt::AlignCenter);
  // The label was created without a parent; the scroll area takes ownership of it here.
  Scroll->setWidget(Picture);
  // Lets the label fill the viewport, which keeps a small picture centred. One larger than the
  // viewport still gets scroll bars.
  Scroll->setWidgetResizable(true);
  Scroll->setMinimumSize(420, 320);
  Scroll->setObjectName("previewPicture");
  Scroll->setAccessibleName(tr("Picture"));
  Scroll->setAccessibleDescription(properties);
  auto* info = new QLabel(properties, this);
  info->setObjectName("imageProperties");
  info->setTextInteractionFlags(Qt::TextSelectableByMouse);
  info->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* zoomIn = new QPushButton(tr("Zoom &In"), this);
  auto* zoomOut = new QPushButton(tr("Zoom &Out"), this);
  auto* actual = new QPushButton(tr("&Actual Size"), this);
  // The two steps are inverses, so zooming in and then out returns to the same scale unless a
  // limit in Zoom cut one of them short.
  connect(zoomIn, &QPushButton::clicked, this, [this] { Zoom(Scale_ * 1.25); });
  connect(zoomOut, &QPushButton::clicked, this, [this] { Zoom(Scale_ / 1.25); });
  connect(actual, &QPushButton::clicked, this, [this] { Zoom(1.0); });
  auto* side = new QVBoxLayout;
  side->addWidget(info);
  side->addStretch();
  side->addWidget(zoomIn);
  side->addWidget(zoomOut);
  side->addWidget(actual);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Scroll, 1);
  layout->addLayout(side);
  // Large photos open fitted to the window.
  const double fit = std::min(
      1.0, std::min(640.0 / std::max(1, image.width()), 480.0 / std::max(1, image.height())));
  // This call also puts the first pixmap into the label. A very wide picture can hit Zoom's lower
  // limit: 20000 pixels would need 0.032 but gets 0.05, so it opens 1000 pixels wide and scrolls.
  Zoom(fit);
  resize(860, 540);
}

void CPreviewWindow::Zoom(double factor) {
  // The limits keep repeated clicks from shrinking the picture to nothing or asking for an
  // enormous pixmap.
  Scale_ = std::clamp(factor, 0.05, 8.0);
  ShowScaled();
}

// Scales from the full image each time and not from the pixmap on show, so quality does not
// degrade as the user zooms back and forth.
void CPreviewWindow::ShowScaled() {
  const QSize size = Image.size() * Scale_;
  // A thin picture may round down to zero on one side, as a height of 4 does at 0.05. Raising the
  // size to at least 1 x 1 keeps the scaling from returning a null image.
  Picture->setPixmap(QPixmap::fromImage(
      Image.scaled(size.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace ornavel
