// The poll ticker.
#include "platform/ticker.hpp"

#include <chrono>

#include "platform/keyboard.hpp"

namespace platform {

PollTicker::PollTicker(int interval_ms)
    : thread_([this, interval_ms] {
          while (!stop_.load()) {
              std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
              keyboard::request_poll();
          }
      }) {}

PollTicker::~PollTicker() {
    // The thread tests stop_ only between sleeps, so the join may wait about one interval, and one
    // last poll request can still run.
    stop_.store(true);
    thread_.join();
}

}  // namespace platform
