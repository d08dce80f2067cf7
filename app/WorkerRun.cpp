// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WorkerRun.h"

#include "app/RemainingTime.h"

#include <unistd.h>

namespace ornavel {

// Starts one worker thread and holds, resumes or stops it through the gate it shares with the page
// side. Pause, resume and the stop question switch the clock along with the gate, so time held is
// not counted. Waiting joins the thread, here at the latest, since destroying a joinable
// std::thread ends the program.
CWorkerRun::~CWorkerRun() {
  Wait();
}

void CWorkerRun::Wait() {
  if (Worker.joinable()) Worker.join();
}

void CWorkerRun::StartWorker(std::function<void()> work, const std::string& why,
                             CActivityLog* log) {
  Elapsed = 0;
  Running_ = true;
  ClockOn = true;
  Gate_.Continue();
  Gate_.KeepRunning = 1;
  std::string problem;
  const int awake = Prompter.KeepAwake(why, problem);
  if (awake < 0 && !problem.empty() && log)
    log->Append("Could not keep the machine awake: " + problem + "\n");
  // The previous worker must have been joined: assigning over a joinable std::thread ends the
  // program.
  Worker = std::thread([work = std::move(work), awake] {
    work();
    if (awake >= 0) close(awake);
  });
}

void CWorkerRun::Tick() {
  if (!ClockOn) return;
  ++Elapsed;
  uint64_t total = 0;
  uint64_t done = 0;
  if (!Progress(total, done)) return;
  if (auto text = RemainingTimeText(total, done, Elapsed)) Remaining = *text;
}

void CWorkerRun::Pause() {
  if (!Running_ || !CanPause()) return;
  ClockOn = false;
  Gate_.Halt();
  Running_ = false;
}

void CWorkerRun::Resume() {
  if (Running_) return;
  ClockOn = true;
  Gate_.Continue();
  Running_ = true;
}

bool CWorkerRun::ConfirmStop(const std::function<void()>& onYes) {
  ClockOn = false;
  Gate_.Halt();
  const bool yes = Prompter.Show("Do you want to stop the current process?", "Confirmation",
                                 EIcon::Question, EButtons::YesNo) == EAnswer::Yes;
  if (yes) {
    // Cleared while the gate is still halted, so the worker finds it on going on.
    Gate_.KeepRunning = 0;
    onYes();
  } else {
    ClockOn = true;
  }
  Gate_.Continue();
  return yes;
}

}  // namespace ornavel
