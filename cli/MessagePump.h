// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Delivers a worker's messages on the terminal's main thread, the way a page receives them: the
// worker's Send waits until the main thread has handled its message.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Dialogs.h"

namespace ornavel {

class CMessagePump : public IMessageSink {
 public:
  using Handler = std::function<void(const CWorkerMessage& message)>;

  void SetHandler(Handler handler) { OnMessage = std::move(handler); }
  void Send(const CWorkerMessage& message) override;
  // Main thread: handles what has arrived, waiting up to the given time for something.
  void Pump(std::chrono::milliseconds wait);

 private:
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::condition_variable Handled;
  std::deque<CWorkerMessage> Queue;
  uint64_t Posted = 0;
  uint64_t Done = 0;
  Handler OnMessage;
};

}  // namespace ornavel
