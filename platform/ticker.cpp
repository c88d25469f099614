// The poll ticker.
#include "platform/ticker.hpp"

#include <chrono>

#include "platform/keyboard.hpp"

namespace platform {

PollTicker::PollTicker(int interval_ms)
    : thread_([this, interval_ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          // False means the interval passed with no stop, so a poll is due.
          while (!wake_.wait_for(lock, std::chrono::milliseconds(interval_ms),
                                 [this] { return stop_; }))
              keyboard::request_poll();
      }) {}

PollTicker::~PollTicker() {
    {
        // Without the lock, the notify could fall between the thread's test of stop_ and its
        // sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // The thread uses members that are destroyed next.
    thread_.join();
}

}  // namespace platform
