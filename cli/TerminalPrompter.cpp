// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalPrompter.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/SleepLock.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

// Reads one answer line from the terminal; an interrupted read (Ctrl+C again) means yes.
EAnswer AskTerminal() {
  char line[16] = {};
  ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
  if (n < 0) return EAnswer::Yes;
  return (line[0] == 'y' || line[0] == 'Y') ? EAnswer::Yes : EAnswer::No;
}

}  // namespace

int CTerminalPrompter::KeepAwake(const std::string& why, std::string& problem) {
  const int lock = HoldSleepLock(why, problem);
  if (lock < 0 && Verbosity_ == EVerbosity::Verbose)
    std::fprintf(stderr, "Could not keep the machine awake: %s\n", EscapedText(problem).c_str());
  return lock;
}

EAnswer CTerminalPrompter::Show(std::string_view text, std::string_view caption, EIcon,
                                EButtons buttons) {
  std::lock_guard lock(Mutex);
  // The texts may name files of the source: their control characters are shown as escapes.
  std::string line = "\n";
  if (!caption.empty()) line.append(EscapedText(caption)).append(": ");
  line.append(EscapedText(text));
  if (buttons == EButtons::Ok) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return EAnswer::Ok;
  }
  if (AssumeYes) {
    std::fprintf(stderr, "%s yes\n", line.c_str());
    return EAnswer::Yes;
  }
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s no (no terminal to ask; pass --yes to answer yes)\n", line.c_str());
    return EAnswer::No;
  }
  std::fprintf(stderr, "%s [y/N] ", line.c_str());
  std::fflush(stderr);
  return AskTerminal();
}

}  // namespace ornavel
