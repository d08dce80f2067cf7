// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How workers reach the pages: message boxes and worker messages are carried to the GUI thread,
// and the worker waits until the page has handled them.

#include <QObject>
#include <functional>

#include "platform/Dialogs.h"

class QWidget;

namespace ornavel {

// Message boxes as QMessageBox, shown on the GUI thread whichever thread asks.
class CQtPrompter : public IPrompter {
 public:
  EAnswer Show(std::string_view text, std::string_view caption, EIcon icon,
               EButtons buttons) override;
  // The rename dialog, on the GUI thread whichever thread asks.
  SNameAnswer AskNewName(const SNameQuestion& question) override;
  // logind's sleep lock (gui/SleepLock.h).
  int KeepAwake(const std::string& why, std::string& problem) override;
  // The window the boxes belong to; the active window when none.
  void SetParent(QWidget* parent) { Parent = parent; }

 private:
  QWidget* Parent = nullptr;
};

// Runs a function on the receiver's thread and waits for it; runs it at once on that thread.
void RunOnThreadOf(QObject* receiver, const std::function<void()>& work);

// A page's message sink: each worker message is handled by the page's handler on the GUI thread.
class CPageSink : public IMessageSink {
 public:
  CPageSink(QObject* page, std::function<void(const CWorkerMessage&)> handler)
      : Page(page), Handler(std::move(handler)) {}
  void Send(const CWorkerMessage& message) override {
    RunOnThreadOf(Page, [&] { Handler(message); });
  }

 private:
  QObject* Page;
  std::function<void(const CWorkerMessage&)> Handler;
};

}  // namespace ornavel
