// SPDX-License-Identifier: GPL-3.0-or-later
// Every control the keyboard reaches tells a screen reader what it is: each page's and dialog's
// widgets that take focus have a name as Qt's accessibility interface reports it (its own text,
// its label's, or the name given) and the role of their kind, offscreen.

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

#include "AccessibilityPages.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Whether the widget is a part of a complex control under root (a spin box's editor, a combo
// box's list), which speaks through the control.
bool PartOfControl(QWidget* widget, QWidget* root) {
  for (QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
    if (qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up)) return true;
  return false;
}

// The focusable controls under `root` (hidden ones too: a dialog's folded options) that a screen
// reader would announce without a name, as "class objectName". A complex control's own parts (a
// spin box's editor, a combo box's list) speak through the control.
QStringList UnnamedControls(QWidget* root) {
  QStringList unnamed;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (widget->focusPolicy() == Qt::NoFocus) continue;
    if (PartOfControl(widget, root) || (widget->isWindow() && widget != root)) continue;
    // A value control's own text is its value ("At most", "12-19-2026"), which says nothing of
    // what it sets: it needs a name of its own or a label that points at it.
    if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        qobject_cast<QAbstractSlider*>(widget)) {
      bool labelled = !widget->accessibleName().trimmed().isEmpty();
      for (QLabel* label : root->findChildren<QLabel*>())
        labelled = labelled || label->buddy() == widget;
      if (!labelled)
        unnamed << QString("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
      continue;
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
      unnamed << QString("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
  }
  return unnamed;
}

// The role a screen reader announces for a control of that kind; NoRole for a kind not known
// here, which must then at least not pass for a plain pane.
QAccessible::Role ExpectedRole(QWidget* widget) {
  if (qobject_cast<QCheckBox*>(widget)) return QAccessible::CheckBox;
  if (qobject_cast<QRadioButton*>(widget)) return QAccessible::RadioButton;
  // A push button that stays down when pressed is a toggle, which Qt calls a check box.
  if (auto* button = qobject_cast<QPushButton*>(widget))
    return button->menu()          ? QAccessible::ButtonMenu
           : button->isCheckable() ? QAccessible::CheckBox
                                   : QAccessible::PushButton;
  // Qt says a read-only rich text is static text, and any plain text editable.
  if (auto* text = qobject_cast<QTextEdit*>(widget))
    return text->isReadOnly() ? QAccessible::StaticText : QAccessible::EditableText;
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
    return QAccessible::EditableText;
  if (qobject_cast<QComboBox*>(widget)) return QAccessible::ComboBox;
  if (qobject_cast<QAbstractSpinBox*>(widget)) return QAccessible::SpinBox;
  if (qobject_cast<QScrollBar*>(widget)) return QAccessible::ScrollBar;
  if (qobject_cast<QAbstractSlider*>(widget)) return QAccessible::Slider;
  if (qobject_cast<QTreeView*>(widget)) return QAccessible::Tree;
  if (qobject_cast<QTableView*>(widget)) return QAccessible::Table;
  if (qobject_cast<QListView*>(widget)) return QAccessible::List;
  if (qobject_cast<QTabBar*>(widget)) return QAccessible::PageTabList;
  if (qobject_cast<QLabel*>(widget)) return QAccessible::StaticText;
  return QAccessible::NoRole;
}

// The focusable controls under root whose role is not their kind's, or that a screen reader
// would take for a mere pane or group (a custom-painted control that says nothing of what it
// is), as "class objectName: role".
QStringList WrongRoles(QWidget* root) {
  QStringList wrong;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (widget->focusPolicy() == Qt::NoFocus || widget->isWindow()) continue;
    if (PartOfControl(widget, root) || widget->focusProxy()) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    const QAccessible::Role role = face ? face->role() : QAccessible::NoRole;
    const QAccessible::Role expected = ExpectedRole(widget);
    const bool right = expected != QAccessible::NoRole
                           ? role == expected
                           : role != QAccessible::NoRole && role != QAccessible::Client &&
                                 role != QAccessible::Pane && role != QAccessible::Grouping;
    if (!right)
      wrong << QString("%1 %2: role 0x%3")
                   .arg(widget->metaObject()->className(), widget->objectName())
                   .arg(int(role), 0, 16);
  }
  return wrong;
}

}  // namespace

class CAccessibilityTest : public QObject {
  Q_OBJECT
 private slots:
  void EveryFocusableControlHasANameAndItsRole_data();
  void EveryFocusableControlHasANameAndItsRole();
};

void CAccessibilityTest::EveryFocusableControlHasANameAndItsRole_data() {
  QTest::addColumn<int>("index");
  const std::vector<SPage> pages = WizardPages(true);
  for (size_t i = 0; i < pages.size(); ++i)
    QTest::newRow(pages[i].Name) << int(i);
}

void CAccessibilityTest::EveryFocusableControlHasANameAndItsRole() {
  QFETCH(int, index);
  const SPage page = WizardPages(true)[index];
  SPageFixture f;
  std::unique_ptr<QWidget> widget(page.Make(f));
  QVERIFY2(widget, page.Name);
  // Also when a check fails: a page's worker must end before the page goes.
  const auto finish = qScopeGuard([&] {
    if (page.Finish) page.Finish(f, widget.get());
  });
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  const QStringList unnamed = UnnamedControls(widget.get());
  const QStringList wrong = WrongRoles(widget.get());
  QVERIFY2(unnamed.isEmpty(), qPrintable(QString(page.Name) + ": " + unnamed.join(", ")));
  QVERIFY2(wrong.isEmpty(), qPrintable(QString(page.Name) + ": " + wrong.join(", ")));
  // The buttons that open a menu say so.
  const std::pair<const char*, const char*> menuButtons[] = {
      {"main page", "toolsButton"}, {"main page", "helpButton"}, {"results page", "toolsButton"}};
  for (const auto& [pageName, buttonName] : menuButtons) {
    if (QString(page.Name) != pageName) continue;
    QAccessibleInterface* face =
        QAccessible::queryAccessibleInterface(widget->findChild<QPushButton*>(buttonName));
    QVERIFY2(face && face->role() == QAccessible::ButtonMenu, buttonName);
  }
}

QTEST_MAIN(CAccessibilityTest)
#include "AccessibilityTest.moc"
