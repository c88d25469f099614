// The stream host: standard input is the keyboard, standard output receives
// what the screen shows as a stream of characters.
//
// Keys are taken only when the interpreter waits for one, one at a time, so
// piped input is never lost to the type-ahead rules. Printable characters go
// out as UTF-8, each line feed sent to the screen as a line feed; carriage
// returns, cursor moves and colours produce nothing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/codepage.hpp"
#include "platform/host_link.hpp"

namespace host {

class StreamHost final : public platform::HostLink {
public:
    StreamHost(int in_fd, std::FILE* out) : in_fd_(in_fd), out_(out) {}
    void pump_keys(bool waiting) override;
    void wait_keys(int timeout_ms) override;
    void shown_char(uint8_t c) override;
    void shown_line_feed() override;
    bool shift_held() override { return take_key(); }
    bool alt_held() override { return take_key(); }
    void flush() override { std::fflush(out_); }

private:
    // Reads and presses the next key; false when none is ready within timeout_ms
    // (-1: wait as long as it takes).
    bool deliver_key(int timeout_ms);
    // The waits for Shift and Alt end with any key.
    bool take_key();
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
};

}  // namespace host
