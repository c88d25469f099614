// Test host for the fuzz targets: types the input's lines, answers waits for
// a key from them, and presses Escape when a run has taken its budget of
// polls, so that no input can keep the interpreter busy for ever.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/immediate.hpp"
#include "platform/big_stack.hpp"
#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"
#include "platform/ticker.hpp"

namespace fuzz {

// A private working directory, made once and removed at exit (corpus paths
// given to the fuzzer must therefore be absolute); star commands cannot
// reach a shell.
inline void enter_private_directory() {
    setenv("COMSPEC", "/nonexistent", 1);
    static char directory[] = "/tmp/tarvik-fuzz-XXXXXX";
    if (mkdtemp(directory) && chdir(directory) == 0) {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        return;
    }
    __builtin_trap();
}

class FuzzHost final : public platform::HostLink {
public:
    explicit FuzzHost(std::vector<uint8_t> keys, int poll_budget = 30)
        : keys_(std::move(keys)), budget_(poll_budget) {}

    void pump_keys(bool waiting) override {
        if (!waiting) {
            // Runaway programs: Escape after the budget, and again later.
            if (++polls_ >= budget_) {
                polls_ = 0;
                if (++escapes_ > 20) throw platform::ExitRequest{0};
                platform::keyboard::press(27);
            }
            return;
        }
        if (!platform::keyboard::buffer_empty()) return;
        polls_ = 0;
        if (next_ >= keys_.size()) throw platform::ExitRequest{0};
        platform::keyboard::press(keys_[next_++]);
    }
    bool shift_held() override { return toggle_ = !toggle_; }
    bool alt_held() override { return toggle_ = !toggle_; }

    // What the screen shows, kept for targets that compare sessions.
    void keep_shown() { keep_shown_ = true; }
    const std::string& shown() const { return shown_; }
    bool pressed_escape() const { return escapes_ > 0; }
    void shown_char(uint8_t c) override {
        if (keep_shown_) shown_ += char(c);
    }
    void shown_line_feed() override {
        if (keep_shown_) shown_ += '\n';
    }

private:
    std::vector<uint8_t> keys_;
    size_t next_ = 0;
    int budget_;
    int polls_ = 0;
    int escapes_ = 0;
    bool toggle_ = false;
    bool keep_shown_ = false;
    std::string shown_;
};

// The interpreter's state made once, for targets that call its parts directly.
inline void reset_once(FuzzHost& host) {
    static bool ready = false;
    if (ready) return;
    platform::set_host(&host);
    core::reset_interpreter_state();
    ready = true;
}

// One quiet start of the interpreter on `host`, on the big stack, until the
// host runs out of keys or the session leaves; with a poll ticker of
// `tick_ms` (none for 0).
inline void run_interpreter(platform::HostLink& host, int tick_ms = 1) {
    platform::set_host(&host);
    std::optional<platform::PollTicker> ticker;
    if (tick_ms > 0) ticker.emplace(tick_ms);
    platform::run_on_big_stack([] {
        core::StartOptions options;
        options.quiet = true;
        try {
            core::start_interpreter(options);
        } catch (const platform::ExitRequest&) {
        }
    });
    platform::set_host(nullptr);
}

// The input as typed lines: each line at most 238 characters, star commands
// (which would start the host's shell) turned into ordinary text.
inline std::vector<uint8_t> typed_lines(const uint8_t* data, size_t size) {
    std::vector<uint8_t> keys;
    size_t column = 0;
    for (size_t i = 0; i < size && keys.size() < 20000; ++i) {
        uint8_t c = data[i];
        if (c == '\n') c = 13;
        if (c == 13) {
            column = 0;
        } else {
            if (column == 0 && c == '*') c = '#';
            if (++column > 238) continue;
        }
        keys.push_back(c);
    }
    keys.push_back(13);
    return keys;
}

}  // namespace fuzz
