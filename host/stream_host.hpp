// The stream host: standard input is the keyboard, standard output receives
// what the screen shows as a stream of characters.
//
// Keys are taken only when the interpreter waits for one, one at a time, so
// piped input is never lost to the type-ahead rules. Printable characters go
// out as UTF-8, each line feed sent to the screen as a line feed; carriage
// returns, cursor moves and colours produce nothing, and what is printed goes
// out at the polls of a running program at least every 50 ms. Keys already
// waiting in standard input count for INKEY; at its end INKEY times out, and
// only the waits that need a key leave. SIGINT acts as the Escape key.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/codepage.hpp"
#include "platform/host_link.hpp"

namespace host {

class StreamHost final : public platform::HostLink {
public:
    StreamHost(int in_fd, std::FILE* out);
    void pump_keys(bool waiting) override;
    void wait_keys(int timeout_ms) override;
    void shown_char(uint8_t c) override;
    void shown_line_feed() override;
    // Paged mode's wait takes no key; TRACE's step wait takes one.
    bool shift_held() override { return page_wait(); }
    bool alt_held() override { return take_key(); }
    // Piped input (not a terminal) is pasted text, not typing.
    bool keys_pasted() override { return pasted_; }
    void flush() override;

private:
    // Reads and presses the next key; false when none is ready within timeout_ms
    // (-1: wait as long as it takes).
    bool deliver_key(int timeout_ms);
    // The waits for Shift and Alt end with any key.
    bool take_key();
    bool page_wait();
    using Clock = std::chrono::steady_clock;
    int in_fd_;
    std::FILE* out_;
    uint8_t in_buffer_[4096];
    int in_next_ = 0;
    int in_count_ = 0;
    platform::codepage::Utf8Decoder decoder_;
    uint8_t pending_[4];
    int pending_count_ = 0;
    int pending_next_ = 0;
    bool ended_ = false;
    bool asked_ = false;
    bool page_phase_ = false;
    bool pasted_;
    Clock::time_point last_flush_{};
};

}  // namespace host
