// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes on a terminal: texts go to stderr; questions are asked on the terminal when there
// is one, otherwise they get the answer that loses nothing (No), unless --yes was given.

#include <atomic>
#include <mutex>

#include "platform/Dialogs.h"

namespace ornavel {

// How much a run says on stderr besides errors and questions: --quiet, the default, --verbose.
enum class EVerbosity { Quiet, Normal, Verbose };

class CTerminalPrompter : public IPrompter {
 public:
  explicit CTerminalPrompter(bool assumeYes, EVerbosity verbosity = EVerbosity::Normal)
      : AssumeYes(assumeYes), Verbosity_(verbosity) {}
  EVerbosity Verbosity() const { return Verbosity_; }
  EAnswer Show(std::string_view text, std::string_view caption, EIcon icon,
               EButtons buttons) override;
  // logind's sleep lock (cli/SleepLock.h).
  int KeepAwake(const std::string& why, std::string& problem) override;
  // From now on questions are answered Yes without asking (a termination request).
  void AnswerYes() { AssumeYes = true; }

 private:
  std::atomic<bool> AssumeYes;
  const EVerbosity Verbosity_;
  std::mutex Mutex;  // workers and the main thread may both show boxes
};

}  // namespace ornavel
