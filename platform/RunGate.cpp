// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RunGate.h"

namespace ornavel {

void CRunGate::Halt() {
  std::lock_guard lock(Mutex);
  IsHalted = true;
}

void CRunGate::Continue() {
  {
    // Changed under the mutex, so the wakeup cannot slip in between a waiter's test of the flag
    // and its sleep.
    std::lock_guard lock(Mutex);
    IsHalted = false;
  }
  Resumed.notify_all();
}

bool CRunGate::Halted() const {
  return IsHalted;
}

bool CRunGate::Check() {
  if (IsHalted) {
    std::unique_lock lock(Mutex);
    Resumed.wait(lock, [this] { return !IsHalted; });
  }
  // Read after the wait, so a stop made during a pause counts once Continue is called.
  return KeepRunning != 0;
}

}  // namespace ornavel
