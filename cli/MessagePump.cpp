#include "cli/MessagePump.h"

namespace ornavel {

void CMessagePump::Send(uint32_t message, uint64_t wParam, uint64_t lParam) {
  std::unique_lock lock(Mutex);
  Queue.push_back({message, wParam, lParam});
  const uint64_t ticket = ++Posted;
  Arrived.notify_all();
  Handled.wait(lock, [&] { return Done >= ticket; });
}

void CMessagePump::Pump(std::chrono::milliseconds wait) {
  std::unique_lock lock(Mutex);
  Arrived.wait_for(lock, wait, [this] { return !Queue.empty(); });
  while (!Queue.empty()) {
    const SMessage m = Queue.front();
    Queue.pop_front();
    lock.unlock();
    if (OnMessage) OnMessage(m.Message, m.WParam, m.LParam);
    lock.lock();
    ++Done;
    Handled.notify_all();
  }
}

}  // namespace ornavel
