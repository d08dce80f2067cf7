// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/QtBridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "gui/CoreTexts.h"
#include "gui/InputNameDialog.h"
#include "gui/SleepLock.h"

namespace ornavel {

void RunOnThreadOf(QObject* receiver, const std::function<void()>& work) {
  // A blocking queued call to the current thread would deadlock, waiting for an event loop that it
  // is itself holding up. From another thread the call returns once the work is done, which lets
  // callers capture their local variables by reference. The receiver's thread must be running its
  // event loop.
  if (QThread::currentThread() == receiver->thread())
    work();
  else
    QMetaObject::invokeMethod(receiver, work, Qt::BlockingQueuedConnection);
}

EAnswer CQtPrompter::Show(std::string_view text, std::string_view caption, EIcon icon,
                          EButtons buttons) {
  EAnswer answer = EAnswer::Ok;
  const QString body = CoreText(text);
  const QString title = CoreText(caption);
  RunOnThreadOf(qApp, [&] {
    // The box must be created inside this function, because widgets may be used only on the GUI
    // thread. The parent is looked up there for the same reason.
    QMessageBox box(Parent ? Parent : QApplication::activeWindow());
    box.setObjectName("messageBox");
    box.setWindowTitle(title);
    box.setText(body);
    box.setIcon(icon == EIcon::Error         ? QMessageBox::Critical
                : icon == EIcon::Information ? QMessageBox::Information
                : icon == EIcon::Question    ? QMessageBox::Question
                                             : QMessageBox::NoIcon);
    switch (buttons) {
      case EButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case EButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
      case EButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
      case EButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // No answers both Enter and Escape here, so a hasty key press does not agree to the
        // question.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes:
        answer = EAnswer::Yes;
        break;
      case QMessageBox::No:
        answer = EAnswer::No;
        break;
      case QMessageBox::Cancel:
        answer = EAnswer::Cancel;
        break;
      default:  // the close box: the answer that changes nothing
        // Closing a box that has only OK counts as Ok, one with Cancel as Cancel, and a yes-or-no
        // question as No.
        answer = buttons == EButtons::Ok            ? EAnswer::Ok
                 : buttons == EButtons::YesNoCancel ? EAnswer::Cancel
                                                    : EAnswer::No;
        break;
    }
  });
  return answer;
}

// Runs on the calling thread, since it shows no window.
int CQtPrompter::KeepAwake(const std::string& why, std::string& problem) {
  return HoldSleepLock(why, problem);
}

SNameAnswer CQtPrompter::AskNewName(const SNameQuestion& question) {
  SNameAnswer answer;
  RunOnThreadOf(qApp, [&] {
    // The dialog gets this prompter for its own messages. A Show made from the GUI thread runs
    // directly, so it does not block on itself.
    CInputNameDialog dialog(question, *this, Parent ? Parent : QApplication::activeWindow());
    dialog.exec();
    // The answer is copied out before the dialog is destroyed, whichever way it was closed.
    answer = dialog.Answer();
  });
  return answer;
}

}  // namespace ornavel
