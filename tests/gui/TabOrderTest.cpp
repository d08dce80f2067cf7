// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's way through each page and dialog, offscreen: the focus starts on the page's
// main control, Tab visits every enabled control once in reading order (top to bottom, left to
// right, a pane's controls before the next pane's) and comes back to the first, so no control
// is out of reach and none holds the focus; Space presses the focused button, and on a wizard
// page Enter does not.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

#include "AccessibilityPages.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

bool Reachable(QWidget* widget, QWidget* root) {
  if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(root) ||
      !widget->isEnabled() || widget->isWindow())
    return false;
  for (QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
    if (qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up)) return false;
  return true;
}

// Whether some control Tab reaches lies inside widget (or is it).
bool HoldsReachable(QWidget* widget, QWidget* root) {
  if (Reachable(widget, root) && !widget->focusProxy()) return true;
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && HoldsReachable(child, root)) return true;
  return false;
}

// The controls under parent in reading order: its children that hold any, in rows (a child
// whose top lies above the bottom of the row's first joins that row) from the top, each row
// from the left; each child's own controls before the next child's.
void ReadingOrder(QWidget* parent, QWidget* root, QList<QWidget*>& order) {
  QList<QWidget*> children;
  for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && child->isVisibleTo(root) && HoldsReachable(child, root))
      children << child;
  std::stable_sort(children.begin(), children.end(),
                   [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  for (qsizetype start = 0; start < children.size();) {
    qsizetype end = start + 1;
    const int rowBottom = children[start]->geometry().bottom();
    while (end < children.size() && children[end]->y() < rowBottom)
      ++end;
    std::stable_sort(children.begin() + start, children.begin() + end,
                     [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    start = end;
  }
  for (QWidget* child : children) {
    if (Reachable(child, root) && !child->focusProxy() && !order.contains(child)) order << child;
    ReadingOrder(child, root, order);
  }
}

QString Describe(QWidget* widget) {
  if (!widget) return "nothing";
  QString name = widget->objectName();
  if (name.isEmpty()) name = widget->accessibleName();
  return QString("%1 %2").arg(widget->metaObject()->className(), name);
}

QString Describe(const QList<QWidget*>& widgets) {
  QStringList names;
  for (QWidget* widget : widgets)
    names << Describe(widget);
  return names.join(", ");
}

}  // namespace

class CTabOrderTest : public QObject {
  Q_OBJECT
 private slots:
  void TabVisitsEveryControlInReadingOrder_data();
  void TabVisitsEveryControlInReadingOrder();
};

void CTabOrderTest::TabVisitsEveryControlInReadingOrder_data() {
  QTest::addColumn<int>("index");
  const std::vector<SPage> pages = WizardPages(false);
  for (size_t i = 0; i < pages.size(); ++i)
    QTest::newRow(pages[i].Name) << int(i);
}

void CTabOrderTest::TabVisitsEveryControlInReadingOrder() {
  QFETCH(int, index);
  const SPage page = WizardPages(false)[index];
  SPageFixture f;
  std::unique_ptr<QWidget> widget(page.Make(f));
  QVERIFY2(widget, page.Name);
  // Also when a check fails: a page's worker must end before the page goes.
  const auto finish = qScopeGuard([&] {
    if (page.Finish) page.Finish(f, widget.get());
  });
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  widget->show();
  widget->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(widget.get()));
  const QString name = page.Name;

  QWidget* first = QApplication::focusWidget();
  QEXPECT_FAIL("media preview",
               "Known: the window opens with no control focused (the video's own window takes "
               "the activation)",
               Abort);
  QVERIFY2(first && first->objectName() == page.FirstFocus,
           qPrintable(name + ": the focus starts on " + Describe(first)));

  QList<QWidget*> expected;
  ReadingOrder(widget.get(), widget.get(), expected);
  QVERIFY2(!expected.isEmpty(), qPrintable(name));
  // A control may keep Tab for its own parts a while (a help text's links) before it passes
  // the focus on; one that never does is a trap.
  constexpr int kTabsWithinAControl = 50;
  expected.front()->setFocus(Qt::TabFocusReason);
  QList<QWidget*> visited{QApplication::focusWidget()};
  for (int tabs = 0, within = 0; within < kTabsWithinAControl; ++tabs) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    within = now == visited.back() ? within + 1 : 0;
    if (now != visited.back()) visited << now;
    if ((now == expected.front() && visited.size() > 1) ||
        tabs > kTabsWithinAControl * expected.size())
      break;
  }
  QVERIFY2(visited.size() == expected.size() + 1 && visited.mid(0, expected.size()) == expected &&
               visited.back() == expected.front(),
           qPrintable(name + ":\n  Tab visits " + Describe(visited) + "\n  reading order " +
                      Describe(expected)));

  // Each button with its own action cut off: Space presses it (a menu button opens its menu,
  // which is closed again from inside), Enter does not.
  for (QWidget* control : expected) {
    auto* button = qobject_cast<QPushButton*>(control);
    if (!button) continue;
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    int opened = 0;
    if (QMenu* menu = button->menu())
      QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &opened] {
        ++opened;
        QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
      });
    const auto pressed = [&] { return clicked.size() + opened; };
    button->setFocus(Qt::TabFocusReason);
    if (qobject_cast<CSkinPage*>(widget.get())) {
      QTest::keyClick(button, Qt::Key_Return);
      QVERIFY2(pressed() == 0 && widget->isVisible(),
               qPrintable(name + ": Enter pressed " + Describe(button)));
    }
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY2(pressed() == 1, qPrintable(name + ": Space on " + Describe(button)));
  }
}

QTEST_MAIN(CTabOrderTest)
#include "TabOrderTest.moc"
