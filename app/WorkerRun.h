// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of the scan, save and image runs: one worker thread and the page side of it — the run
// gate the worker checks, the one-second clock that counts only while running, pause and resume,
// the stop question that holds the worker, percent and the remaining-time text, and the front
// end's hold on sleep while the worker runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "app/RemainingTime.h"
#include "log/ActivityLog.h"
#include "platform/Dialogs.h"
#include "platform/RunGate.h"

namespace ornavel {

class CWorkerRun {
 public:
  CWorkerRun(const CWorkerRun&) = delete;
  CWorkerRun& operator=(const CWorkerRun&) = delete;
  // A run waits for its worker in its own destructor, before the members the worker uses go.
  virtual ~CWorkerRun();

  // The page handles each of the worker's messages by calling OnMessage on its own thread.
  virtual void OnMessage(const CWorkerMessage& message) = 0;
  // Asks whether to stop where stopping is possible; what a confirmed stop does is the run's.
  virtual void Stop() = 0;

  // The one-second timer: counts elapsed time while running and extrapolates the time left.
  void Tick();
  void Pause();
  void Resume();
  void Wait();

  bool Running() const { return Running_; }
  uint32_t ElapsedSeconds() const { return Elapsed; }
  int Percent() const { return Percent_; }
  // Nothing left once all is done, even when that came before the clock's first tick.
  std::string RemainingText() const { return Percent_ >= 100 ? kNoTimeLeft : Remaining; }
  CRunGate& Gate() { return Gate_; }

 protected:
  explicit CWorkerRun(IPrompter& prompter) : Prompter(prompter) {}

  // Lets the worker run (KeepRunning 1, not halted, the clock from zero) and starts it. The
  // machine is kept awake for `why` until the work returns; where it cannot be, the log says so
  // and the run goes on.
  void StartWorker(std::function<void()> work, const std::string& why, CActivityLog* log);
  void StopClock() { ClockOn = false; }
  // Asks "Do you want to stop the current process?" while the worker and the clock are held.
  // On Yes clears KeepRunning and runs onYes before the worker goes on; returns the answer.
  bool ConfirmStop(const std::function<void()>& onYes);

  // Whether a pause may hold the worker now (not after its end).
  virtual bool CanPause() const = 0;
  // The units of the whole run and those done, for the time left; nothing to say while either
  // is unknown.
  virtual bool Progress(uint64_t& total, uint64_t& done) const = 0;

  IPrompter& Prompter;
  std::atomic<int> Percent_{0};
  std::string Remaining = "preparing...";

 private:
  CRunGate Gate_;
  std::thread Worker;
  bool Running_ = true;
  bool ClockOn = false;
  uint32_t Elapsed = 0;
};

}  // namespace ornavel
