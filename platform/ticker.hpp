// A steady tick from a thread of its own, for hosts whose keys arrive while
// a program runs: every tick asks the interpreter to poll the keyboard, so
// Escape stops even a loop that never waits or prints. Stopping it wakes the
// thread at once, so leaving never waits for a tick.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class PollTicker {
public:
    explicit PollTicker(int interval_ms);
    ~PollTicker();
    PollTicker(const PollTicker&) = delete;
    PollTicker& operator=(const PollTicker&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform
