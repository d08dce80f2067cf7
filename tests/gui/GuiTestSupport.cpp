// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace ornavel::test {

// The box is recorded before an answer is chosen, so Shown keeps the order in which boxes came up.
// An Ok box takes nothing from Answers: with Answers {Yes}, the boxes YesNo, Ok, YesNo get Yes, Ok
// and then No.
EAnswer CScriptedPrompter::Show(std::string_view text, std::string_view caption, EIcon,
                                EButtons buttons) {
  Shown.push_back({std::string(text), std::string(caption), buttons});
  if (buttons == EButtons::Ok) return EAnswer::Ok;
  if (Answers.empty()) return EAnswer::No;
  const EAnswer answer = Answers.front();
  Answers.pop_front();
  return answer;
}

std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
  QDir dir(ORNAVEL_BINARY_DIR);
  dir.mkpath("screenshots");
  const QString path = dir.filePath("screenshots/" + name + ".png");
  QWidget* window = widget->window();
  window->grab().save(path);
  return path;
}

CStepRunner::~CStepRunner() {
  delete Timer;
}

// One tick does one thing: it unwinds after a failure, ends the run, waits for the current step or
// launches it. Ticks come only while some event loop runs, a page's modal one included.
void CStepRunner::Start(int timeoutMsPerStep) {
  // The timer is also the connection's context, so deleting it ends the callbacks that use this.
  // Timer is a QPointer and turns null when deleteLater takes effect, so the destructor may delete
  // it in either case.
  auto* timer = new QTimer(qApp);
  Timer = timer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, timer, [this, timer, timeoutMsPerStep] {
    if (!Failure_.isEmpty()) {
      // Unwind every modal loop so the test returns and reports: done() ends a dialog without
      // the close questions a page may ask.
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        // One dialog is ended per tick, the innermost first; the timer keeps running until no
        // modal dialog is left.
        dialog->done(0);
        return;
      }
      QApplication::closeAllWindows();
      timer->deleteLater();
      return;
    }
    if (Next >= Steps.size()) {
      timer->deleteLater();
      return;
    }
    SStep& step = Steps[Next];
    if (!step.Ready()) {
      // Waited adds up ticks, not clock time. With a limit of 30000, 600 ticks still pass and the
      // 601st, at 30050, fails.
      Waited += 50;
      if (Waited > timeoutMsPerStep) {
        Failure_ = "timed out waiting for: " + step.Name;
        if (QWidget* shown = QApplication::activeModalWidget()) {
          Failure_ += " (showing " + shown->objectName() + " \"" + shown->windowTitle() + "\")";
          SaveScreenshot(shown, "failure");
        }
        qWarning("%s", qPrintable(Failure_));
      }
      return;
    }
    Waited = 0;
    // Next moves on before the action has run, so Done() turns true when the last step is
    // launched, not when its action has returned.
    ++Next;
    qInfo("step: %s", qPrintable(step.Name));
    // The action may open a modal loop of its own: run it outside this timer's slot.
    QTimer::singleShot(0, qApp, step.Act);
  });
  timer->start();
}

QModelIndex FindRow(const QAbstractItemView* view, const QString& text, Qt::MatchFlags flags) {
  QAbstractItemModel* model = view->model();
  // The search begins at the first row below the view's root, not the model's, and stops at the
  // first hit.
  const QModelIndexList found = model->match(model->index(0, 0, view->rootIndex()), Qt::DisplayRole,
                                             text, 1, flags | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.front();
}

int ShownRows(const QAbstractItemView* view) {
  return view->model()->rowCount(view->rootIndex());
}

QWidget* FindVisible(const QString& objectName) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // A hidden top-level widget is skipped together with its children.
    if (!top->isVisible()) continue;
    if (top->objectName() == objectName) return top;
    for (QWidget* child : top->findChildren<QWidget*>(objectName))
      if (child->isVisible()) return child;
  }
  return nullptr;
}

}  // namespace ornavel::test
