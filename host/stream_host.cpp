// The stream host: keys from standard input, the screen's characters to
// standard output.
#include "host/stream_host.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/keyboard.hpp"
#include "platform/printer.hpp"
#include "platform/signals.hpp"

namespace host {
namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(50);
constexpr uint8_t kEscape = 27;
constexpr uint8_t kEscapeScan = 1;

// SIGINT from outside acts as the Escape key.
void take_interrupt_as_escape() {
    if (platform::signals::take_interrupt()) platform::keyboard::press(kEscape, kEscapeScan);
}

}  // namespace

StreamHost::StreamHost(int in_fd, std::FILE* out)
    : in_fd_(in_fd), out_(out), pasted_(!isatty(in_fd)) {}

void StreamHost::pump_keys(bool waiting) {
    take_interrupt_as_escape();
    if (!waiting) {
        // The polls of a running program: what it printed goes out within
        // the flush interval, without a write for every character.
        const Clock::time_point now = Clock::now();
        if (now - last_flush_ >= kFlushInterval) flush();
        return;
    }
    if (!platform::keyboard::buffer_empty()) return;
    deliver_key(-1);
}

void StreamHost::wait_keys(int timeout_ms) {
    take_interrupt_as_escape();
    if (!platform::keyboard::buffer_empty()) return;
    if (ended_ && pending_next_ >= pending_count_) {
        // No key can come: the wait is a pause that ends on time.
        flush();
        if (timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return;
    }
    deliver_key(timeout_ms < 0 ? 0 : timeout_ms);
}

void StreamHost::flush() {
    std::fflush(out_);
    platform::printer::flush();
    last_flush_ = Clock::now();
}

bool StreamHost::deliver_key(int timeout_ms) {
    while (pending_next_ >= pending_count_) {
        pending_next_ = pending_count_ = 0;
        if (ended_) {
            flush();
            if (timeout_ms >= 0) {
                // A time-out (INKEY's) runs out as usual.
                poll(nullptr, 0, timeout_ms);
                return false;
            }
            throw platform::ExitRequest{0};
        }
        if (in_next_ >= in_count_) {
            flush();
            if (timeout_ms >= 0) {
                // Only what has already arrived (or arrives in time) is taken.
                struct pollfd fd = {in_fd_, POLLIN, 0};
                int ready = poll(&fd, 1, timeout_ms);
                if (ready < 0 && errno == EINTR) take_interrupt_as_escape();
                if (ready <= 0) return false;
            }
            ssize_t n = read(in_fd_, in_buffer_, sizeof in_buffer_);
            if (n < 0 && errno == EINTR) {
                take_interrupt_as_escape();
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

bool StreamHost::page_wait() {
    // The stream has no Shift: the wait is reported released, then pressed,
    // and takes no key.
    page_phase_ = !page_phase_;
    return !page_phase_;
}

bool StreamHost::take_key() {
    // A key stands for a press and the release after it: the first question
    // after a press says "released", the next one waits for a key. Escape
    // ends the wait and stays for the interpreter, which stops on it.
    if (!asked_) {
        asked_ = true;
        return false;
    }
    asked_ = false;
    pump_keys(true);
    const int key = platform::keyboard::read_nowait();
    if (key == kEscape) platform::keyboard::press(kEscape, kEscapeScan);  // stays, to stop
    return key >= 0;
}

}  // namespace host
