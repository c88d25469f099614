// Test support: ends a wait that the interpreter failed to stop (a named pipe
// that never delivers or is never read), so that a broken build fails the
// test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace files_test {

// Runs `action` on a thread of its own when the scope has not ended within
// ten seconds.
class Rescue {
  public:
    explicit Rescue(std::function<void()> action)
        : thread_([this, action] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) action();
          }) {}
    ~Rescue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Rescue(const Rescue&) = delete;
    Rescue& operator=(const Rescue&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace files_test
