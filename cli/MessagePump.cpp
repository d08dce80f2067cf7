// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/MessagePump.h"

namespace ornavel {

void CMessagePump::Send(const CWorkerMessage& message) {
  std::unique_lock lock(Mutex);
  Queue.push_back(message);
  // Messages are handled in posting order, so Done reaching this number means this very message
  // was handled.
  const uint64_t ticket = ++Posted;
  Arrived.notify_all();
  Handled.wait(lock, [&] { return Done >= ticket; });
}

void CMessagePump::Pump(std::chrono::milliseconds wait) {
  std::unique_lock lock(Mutex);
  Arrived.wait_for(lock, wait, [this] { return !Queue.empty(); });
  while (!Queue.empty()) {
    const CWorkerMessage m = Queue.front();
    Queue.pop_front();
    // Unlocked, so other threads can post meanwhile; a handler calling Send itself would wait
    // forever.
    lock.unlock();
    if (OnMessage) OnMessage(m);
    lock.lock();
    ++Done;
    Handled.notify_all();
  }
}

}  // namespace ornavel
