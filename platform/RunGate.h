// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// KeepRunning and the pause gate shared by a page and its worker: each run owns one, and the
// readers and savers it drives check it between units of work.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ornavel {

class CRunGate {
 public:
  // 1 while a scan or save may go on; the page clears it to stop.
  std::atomic<int> KeepRunning{0};

  // Holds the worker at its next Check (pause, or a stop question being open).
  void Halt();
  void Continue();
  bool Halted() const;

  // What a worker calls before each unit of work: waits while halted, then tells whether to go on.
  // Never called inside a read, a write, an allocation or a tree update.
  bool Check();

 private:
  mutable std::mutex Mutex;
  std::condition_variable Resumed;
  std::atomic<bool> IsHalted{false};  // read without the lock on the worker's fast path
};

}  // namespace ornavel
