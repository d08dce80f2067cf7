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
  using Handler = std::function<void(uint32_t message, uint64_t wParam, uint64_t lParam)>;

  void SetHandler(Handler handler) { OnMessage = std::move(handler); }
  void Send(uint32_t message, uint64_t wParam, uint64_t lParam) override;
  // Main thread: handles what has arrived, waiting up to the given time for something.
  void Pump(std::chrono::milliseconds wait);

 private:
  struct SMessage {
    uint32_t Message;
    uint64_t WParam;
    uint64_t LParam;
  };
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::condition_variable Handled;
  std::deque<SMessage> Queue;
  uint64_t Posted = 0;
  uint64_t Done = 0;
  Handler OnMessage;
};

}  // namespace ornavel
