#pragma once
// The page side of a worker's run, shared by the scan and save pages: the one-second clock that
// counts only while running, pause and resume, and the stop question that holds the worker.

#include <cstdint>
#include <functional>

#include "platform/Dialogs.h"

namespace ornavel {

class CRunControl {
 public:
  // Lets a new worker run: KeepRunning 1, not halted, the clock from zero.
  void Start();
  // The one-second timer; false while the clock stands (paused, asking, finished).
  bool Tick();
  void StopClock() { ClockOn = false; }
  // Halts the worker at its next check; false when already paused.
  bool Pause();
  bool Resume();
  // Asks "Do you want to stop the current process?" while the worker and the clock are held.
  // On Yes clears KeepRunning and runs onYes before the worker goes on; returns the answer.
  bool ConfirmStop(IPrompter& prompter, const std::function<void()>& onYes);

  bool Running() const { return Running_; }
  uint32_t ElapsedSeconds() const { return Elapsed; }

 private:
  bool Running_ = true;
  bool ClockOn = false;
  uint32_t Elapsed = 0;
};

}  // namespace ornavel
