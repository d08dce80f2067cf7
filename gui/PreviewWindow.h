// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview of a found item: its bytes are read from the source into the preview folder, then
// an image is shown with zoom and its properties, a camera RAW file by its embedded preview, and
// audio or video is played (or handed to the desktop's player when Qt has no media backend).

#include <QDialog>
#include <QImage>
#include <QString>

#include "gui/Wizard.h"
#include "tree/Node.h"

class QLabel;
class QScrollArea;

namespace ornavel {

// Copies the item's bytes from the recovery's source into the folder; the file's path, or empty
// after telling the user why not.
QString StagePreviewFile(CWizard& wizard, const CNode& item, const QString& folder);

// Plays audio or video in a window of its own, which it returns (it deletes itself on close).
QDialog* OpenMediaPreview(const QString& path, const QString& name, QWidget* parent);

// A camera RAW file's embedded preview (LibRaw's thumbnail); a null image when it has none.
QImage RawThumbnail(const QString& path);

class CPreviewWindow : public QDialog {
  Q_OBJECT
 public:
  // Stages the item and shows it; nothing when it cannot be read.
  static void Open(CWizard& wizard, const CNode& item, QWidget* parent);
  CPreviewWindow(const QString& name, const QImage& image, const QString& properties,
                 QWidget* parent);
  void Zoom(double factor);
  double Scale() const { return Scale_; }

 private:
  void ShowScaled();
  QImage Image;
  QLabel* Picture;
  QScrollArea* Scroll;
  double Scale_ = 1.0;
};

}  // namespace ornavel
