/*
 * Keeps a page's clock and the shared run gate in step, so that elapsed time grows only while the
 * worker may run. Ticks count only after Start; pause, resume and the stop question then switch
 * clock and gate together.
 */
#include "app/RunControl.h"

#include "app/RunGate.h"

namespace ornavel {

void CRunControl::Start() {
  Elapsed = 0;
  Running_ = true;
  ClockOn = true;
  RunGate().Continue();
  RunGate().KeepRunning = 1;
}

bool CRunControl::Tick() {
  if (!ClockOn) return false;
  ++Elapsed;
  return true;
}

bool CRunControl::Pause() {
  if (!Running_) return false;
  ClockOn = false;
  RunGate().Halt();
  Running_ = false;
  return true;
}

bool CRunControl::Resume() {
  if (Running_) return false;
  ClockOn = true;
  RunGate().Continue();
  Running_ = true;
  return true;
}

bool CRunControl::ConfirmStop(IPrompter& prompter, const std::function<void()>& onYes) {
  ClockOn = false;
  RunGate().Halt();
  const bool yes = prompter.Show("Do you want to stop the current process?", "Confirmation",
                                 EIcon::Question, EButtons::YesNo) == EAnswer::Yes;
  if (yes) {
    // Cleared while the gate is still halted, so the worker finds the run ended once Continue
    // frees it.
    RunGate().KeepRunning = 0;
    onYes();
  } else {
    ClockOn = true;
  }
  RunGate().Continue();
  return yes;
}

}  // namespace ornavel
