// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the wizard's Qt tests share: scripted message boxes, a temporary log, screenshots, and a
// runner of steps that acts inside the pages' own modal loops.

#include <QDir>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

class QAbstractItemView;
class QModelIndex;
class QWidget;

namespace ornavel::test {

// Answers boxes from a script (Ok, or No, once the script is used up) and records them.
class CScriptedPrompter : public IPrompter {
 public:
  struct SBox {
    std::string Text, Caption;
    EButtons Buttons;
  };
  EAnswer Show(std::string_view text, std::string_view caption, EIcon, EButtons buttons) override;
  std::deque<EAnswer> Answers;
  std::vector<SBox> Shown;
};

// The whole content of a file.
std::string ReadFile(const QString& path);

// Saves the widget's window as PNG under <build>/screenshots; returns the path.
QString SaveScreenshot(QWidget* widget, const QString& name);

// Runs steps one after another from a timer, so each can act on a page that runs its own modal
// loop: a step waits until its condition holds, then acts. A step that waits too long fails the
// run.
class CStepRunner {
 public:
  // Its timer goes with it: a test function that ends on its last step leaves no timer behind
  // to run in the next one.
  ~CStepRunner();
  struct SStep {
    QString Name;
    std::function<bool()> Ready;
    std::function<void()> Act;
  };
  void Add(QString name, std::function<bool()> ready, std::function<void()> act) {
    Steps.push_back({std::move(name), std::move(ready), std::move(act)});
  }
  // Starts polling; the steps then run while the caller runs its own loop (a page's exec).
  void Start(int timeoutMsPerStep = 30000);
  bool Done() const { return Next == Steps.size(); }
  const QString& Failure() const { return Failure_; }

 private:
  std::vector<SStep> Steps;
  size_t Next = 0;
  int Waited = 0;
  QString Failure_;
  QPointer<QTimer> Timer;
};

// The first row, at any depth of the view's model, whose first column shows text as flags say.
QModelIndex FindRow(const QAbstractItemView* view, const QString& text,
                    Qt::MatchFlags flags = Qt::MatchExactly);
// The rows below the view's root, at the first level.
int ShownRows(const QAbstractItemView* view);

// The widget of that object name among the top-level widgets and their children, if visible.
QWidget* FindVisible(const QString& objectName);

}  // namespace ornavel::test
