// Test host for the fuzz targets: types the input's lines, answers waits for
// a key from them, and presses Escape when a run has taken its budget of
// polls, so that no input can keep the interpreter busy for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"

namespace fuzz {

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

private:
    std::vector<uint8_t> keys_;
    size_t next_ = 0;
    int budget_;
    int polls_ = 0;
    int escapes_ = 0;
    bool toggle_ = false;
};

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
