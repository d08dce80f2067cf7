// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Skin.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <iterator>

namespace ornavel {

// Finds the skin's pictures among the program's resources and paints buttons and page backgrounds
// with them. Constructors turn keys into paths once; each paint then loads and draws the picture
// through RenderImage. An empty path stands for a missing picture: a button without its normal one
// paints as a plain push button, and a page without a background keeps the window's colour and the
// title's usual one. Pages also run their own event loop, which ends when the dialog finishes.
QString SkinImage(const QString& key) {
  const QString path = ":/skin/" + key;
  return QFile::exists(path) ? path : QString();
}

QFont PageFont(int pointSize, bool bold) {
  QFont font;
  font.setFamilies({"Segoe UI"});
  font.setStyleHint(QFont::SansSerif);
  // A size of 0 keeps the default font's size.
  if (pointSize > 0) font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

bool IsDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

void PaintTurningDots(QPainter& painter, const QPalette& palette, int frame, qreal ringRadius,
                      qreal dotRadius) {
  // At frame 0 dot 0 is clear and dot 11 the strongest, at 11/12; at frame 1 the strongest is dot
  // 10, so the ring turns against the clock. Twelve turns of 30 degrees bring the painter back to
  // its first angle.
  for (int i = 0; i < 12; ++i) {
    QColor dot = palette.color(QPalette::Highlight);
    dot.setAlphaF(((i + frame) % 12) / 12.0);
    painter.setBrush(dot);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(0, -ringRadius), dotRadius, dotRadius);
    painter.rotate(30);
  }
}

void SetTabOrder(std::initializer_list<QWidget*> order) {
  for (auto it = order.begin(); it != order.end() && std::next(it) != order.end(); ++it)
    QWidget::setTabOrder(*it, *std::next(it));
}

namespace {

void RenderImage(QPainter& painter, const QString& path, const QRectF& rect) {
  // Skin keys need no extension, so a path without a dot is tried as SVG first and read as a
  // bitmap if that fails.
  if (path.endsWith(".svg", Qt::CaseInsensitive) || !path.contains('.')) {
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
      renderer.render(&painter, rect);
      return;
    }
  }
  painter.drawImage(rect, QImage(path));
}

}  // namespace

CSkinButton::CSkinButton(const QString& prefix, const QString& text, QWidget* parent)
    : QPushButton(text, parent),
      Normal(SkinImage(prefix + "_NORMAL")),
      Hover(SkinImage(prefix + "_HOVER")),
      Selected(SkinImage(prefix + "_SELECTED")),
      Disabled(SkinImage(prefix + "_DISABLED")) {
  setFont(PageFont());
  // Has Qt repaint the button when the mouse enters or leaves, which the hover picture depends on.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // The skin's buttons are pictures: the caption (with its Alt key) names the button to tooltips
  // and screen readers.
  QString caption = text;
  caption.remove('&');
  setAccessibleName(caption);
  if (Skinned() && !caption.isEmpty()) setToolTip(caption);
}

QSize CSkinButton::sizeHint() const {
  QSize hint = QPushButton::sizeHint();
  if (Skinned()) hint = QSize(96, 32);
  return hint;
}

void CSkinButton::paintEvent(QPaintEvent* event) {
  if (!Skinned()) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QString image = Normal;
  if (!isEnabled())
    image = Disabled.isEmpty() ? Normal : Disabled;
  else if (isDown() || isChecked())
    image = Selected.isEmpty() ? Normal : Selected;
  else if (underMouse() || hasFocus())
    image = Hover.isEmpty() ? Normal : Hover;
  // Without a disabled picture the normal one is drawn at 45% strength; the opacity is put back
  // below so that PaintOver draws at full strength.
  if (!isEnabled()) painter.setOpacity(Disabled.isEmpty() ? 0.45 : 1.0);
  RenderImage(painter, image, rect());
  painter.setOpacity(1.0);
  PaintOver(painter);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

CSkinPage::CSkinPage(QWidget* parent, const QString& backgroundKey)
    : QDialog(parent), Background(SkinImage(backgroundKey)) {
  setFont(PageFont());
  setModal(true);
}

int CSkinPage::RunModal() {
  setWindowModality(Qt::ApplicationModal);
  // Clears the result of an earlier run. Only the finished signal is tied to the loop's end, so
  // hiding the page does not end it.
  setResult(0);
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  show();
  loop.exec(QEventLoop::DialogExec);
  return result();
}

void CSkinPage::showEvent(QShowEvent* event) {
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  QDialog::showEvent(event);
}

void CSkinPage::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (Background.isEmpty()) return;
  // Over the window's own colour: below its header band the drawing is nearly transparent, so
  // the page reads on a light and a dark theme alike.
  QPainter painter(this);
  RenderImage(painter, Background, rect());
}

QLabel* CSkinPage::MakeTitle(const QString& text) {
  auto* title = new QLabel(text, this);
  title->setObjectName("pageTitle");
  title->setFont(PageFont(14, true));
  // The skin's header band is saturated: the title is white on it.
  if (!Background.isEmpty()) title->setStyleSheet("QLabel { color: white; }");
  title->setMinimumHeight(30);
  return title;
}

}  // namespace ornavel
