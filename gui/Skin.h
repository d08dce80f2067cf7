// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wizard's look: pages with the skin's background and buttons drawn from the skin's images
// for their normal, hover, pressed and disabled states. A missing image leaves the plain widget.

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <initializer_list>

class QLabel;
class QPainter;
class QSvgRenderer;

namespace ornavel {

// ":/skin/<key>" when the skin holds that image, else empty.
QString SkinImage(const QString& key);

// "Segoe UI" where it is installed, else the desktop's sans font.
QFont PageFont(int pointSize = 0, bool bold = false);

// Whether the palette is a dark one (light text on a dark window).
bool IsDarkPalette(const QPalette& palette);

// A ring of twelve dots of the given radius around the painter's origin, in the palette's
// highlight colour, fading behind the one that frame puts in front: a busy page's animation
// without the skin's. Turns the painter on the way.
void PaintTurningDots(QPainter& painter, const QPalette& palette, int frame, qreal ringRadius,
                      qreal dotRadius);

// Tab goes through the widgets in this order (the order a page shows them in, which is not always
// the order it makes them in).
void SetTabOrder(std::initializer_list<QWidget*> order);

class CSkinButton : public QPushButton {
  Q_OBJECT
 public:
  // prefix: "IDP_PNG_NEXT" and the like; the button asks for prefix + "_NORMAL", "_HOVER",
  // "_SELECTED" and "_DISABLED".
  CSkinButton(const QString& prefix, const QString& text, QWidget* parent = nullptr);
  bool Skinned() const { return !Normal.isEmpty(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // What a button draws over its picture; nothing by default (the picture says it all).
  virtual void PaintOver(QPainter&) {}

 private:
  QString Normal, Hover, Selected, Disabled;
};

// The base of every page: a modal dialog with the skin's background.
class CSkinPage : public QDialog {
  Q_OBJECT
 public:
  explicit CSkinPage(QWidget* parent = nullptr,
                     const QString& backgroundKey = "IDP_PNG_DIALOG_BACKGROUND");

  // Shows the page modally until it is done; returns its result. Unlike exec, the page may hide
  // itself while a page it opens runs and show itself again afterwards (exec would end as soon
  // as the page hides).
  int RunModal();
  void HideBehindNextPage() { hide(); }
  // The page's title, placed in the skin's header band.
  QLabel* MakeTitle(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Makes no push button of the page its default or auto-default: Enter in a list or field then
  // stays on the page instead of pressing the first button (Back, on most pages), and Enter on a
  // focused button does nothing (Space presses it). Done at every show, so buttons a page adds
  // later are covered too.
  void showEvent(QShowEvent* event) override;

 private:
  QString Background;
};

}  // namespace ornavel
