// The stream host: keys from standard input, the screen's characters to
// standard output.
#include "host/stream_host.hpp"

#include "platform/keyboard.hpp"
#include "platform/signals.hpp"

namespace host {

void StreamHost::pump_keys(bool waiting) {
    if (platform::signals::take_interrupt()) platform::keyboard::ctrl_break();
    if (!waiting || !platform::keyboard::buffer_empty()) return;
    while (pending_next_ >= pending_count_) {
        pending_next_ = pending_count_ = 0;
        if (ended_) throw platform::ExitRequest{0};
        int c = std::fgetc(in_);
        if (c == EOF) {
            if (platform::signals::take_interrupt()) {
                std::clearerr(in_);
                platform::keyboard::ctrl_break();
                return;
            }
            ended_ = true;
            pending_count_ = decoder_.flush(pending_);
            if (pending_count_ == 0) {
                std::fflush(out_);
                throw platform::ExitRequest{0};
            }
            continue;
        }
        if (c == '\n') c = '\r';
        pending_count_ = decoder_.feed(uint8_t(c), pending_);
    }
    platform::keyboard::press(pending_[pending_next_++]);
}

void StreamHost::shown_char(uint8_t c) {
    char utf8[4];
    int n = platform::codepage::to_utf8(c, utf8);
    std::fwrite(utf8, 1, size_t(n), out_);
}

void StreamHost::shown_line_feed() { std::fputc('\n', out_); }

bool StreamHost::take_key() {
    pump_keys(true);
    return platform::keyboard::read_nowait() >= 0;
}

}  // namespace host
