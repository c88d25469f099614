// The stream host: keys from standard input, the screen's characters to
// standard output.
#include "host/stream_host.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/keyboard.hpp"
#include "platform/signals.hpp"

namespace host {

void StreamHost::pump_keys(bool waiting) {
    if (platform::signals::take_interrupt()) platform::keyboard::ctrl_break();
    if (!waiting || !platform::keyboard::buffer_empty()) return;
    deliver_key(-1);
}

void StreamHost::wait_keys(int timeout_ms) {
    if (platform::signals::take_interrupt()) platform::keyboard::ctrl_break();
    if (!platform::keyboard::buffer_empty()) return;
    deliver_key(timeout_ms < 0 ? 0 : timeout_ms);
}

bool StreamHost::deliver_key(int timeout_ms) {
    while (pending_next_ >= pending_count_) {
        pending_next_ = pending_count_ = 0;
        if (ended_) {
            std::fflush(out_);
            if (timeout_ms >= 0) {
                // A time-out (INKEY's) runs out as usual.
                poll(nullptr, 0, timeout_ms);
                return false;
            }
            throw platform::ExitRequest{0};
        }
        if (in_next_ >= in_count_) {
            std::fflush(out_);
            if (timeout_ms >= 0) {
                // Only what has already arrived (or arrives in time) is taken.
                struct pollfd fd = {in_fd_, POLLIN, 0};
                if (poll(&fd, 1, timeout_ms) <= 0) return false;
            }
            ssize_t n = read(in_fd_, in_buffer_, sizeof in_buffer_);
            if (n < 0 && errno == EINTR) {
                if (platform::signals::take_interrupt()) platform::keyboard::ctrl_break();
                return true;
            }
            in_next_ = 0;
            in_count_ = n > 0 ? int(n) : 0;
        }
        int c = in_next_ < in_count_ ? in_buffer_[in_next_++] : EOF;
        if (c == EOF) {
            ended_ = true;
            pending_count_ = decoder_.flush(pending_);
            continue;
        }
        if (c == '\n') c = '\r';
        pending_count_ = decoder_.feed(uint8_t(c), pending_);
    }
    platform::keyboard::press(pending_[pending_next_++]);
    return true;
}

void StreamHost::shown_char(uint8_t c) {
    char utf8[4];
    const int n = platform::codepage::to_utf8(c, utf8);
    // Only the interpreter's thread writes the stream.
    for (int i = 0; i < n; ++i) putc_unlocked(utf8[i], out_);
}

void StreamHost::shown_line_feed() { std::fputc('\n', out_); }

bool StreamHost::take_key() {
    // A key stands for a press and the release after it: the first question
    // after a press says "released", the next one waits for a key.
    if (!asked_) {
        asked_ = true;
        return false;
    }
    asked_ = false;
    pump_keys(true);
    return platform::keyboard::read_nowait() >= 0;
}

}  // namespace host
