// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include <signal.h>

#include <atomic>

namespace ornavel {
namespace {

// Set by the handler: signals reach the whole process by nature.
std::atomic<int> Pending{0};   // the signal not yet taken by the run's page loop
std::atomic<int> Received{0};  // the last stop signal, for the end

void OnSignal(int signal) {
  Pending = signal;
  Received = signal;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: a second Ctrl+C interrupts the question
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

EStopRequest TakeStopRequest() {
  switch (Pending.exchange(0)) {
    case SIGINT:
      return EStopRequest::Interrupt;
    case SIGTERM:
      return EStopRequest::Terminate;
    default:
      return EStopRequest::None;
  }
}

void EndByStopSignal() {
  const int signal = Received.load();
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace ornavel
