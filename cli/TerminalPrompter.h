// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes on a terminal: texts go to stderr; questions are asked on the terminal when there
// is one, otherwise they get the answer that loses nothing (No), unless --yes was given.

#include <atomic>
#include <mutex>

#include "platform/Dialogs.h"

namespace ornavel {

class CTerminalPrompter : public IPrompter {
 public:
  explicit CTerminalPrompter(bool assumeYes) : AssumeYes(assumeYes) {}
  EAnswer Show(std::string_view text, std::string_view caption, EIcon icon,
               EButtons buttons) override;
  // From now on questions are answered Yes without asking (a termination request).
  void AnswerYes() { AssumeYes = true; }

 private:
  std::atomic<bool> AssumeYes;
  std::mutex Mutex;  // workers and the main thread may both show boxes
};

}  // namespace ornavel
