// Test support: an in-process interpreter session with scripted keys and the
// screen stream captured, and helpers that build tokenised lines by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host_link.hpp"

namespace test {

// A host that types a script of keys and records what the screen shows. When
// the script is used up and a key is wanted, the session ends.
class ScriptHost final : public platform::HostLink {
public:
    void type(const std::string& text);     // '\n' is Return
    void type_key(uint8_t ascii);
    void type_extended(uint8_t scan);
    void pump_keys(bool waiting) override;
    void shown_char(uint8_t c) override { output += char(c); }
    void shown_line_feed() override { output += '\n'; }
    void bell() override { ++bells; }
    bool alt_held() override { return true; }
    bool shift_held() override { return true; }

    std::string output;
    int bells = 0;             // VDU 7s sounded
    bool deliver_all = false;  // push every scripted key at the first poll

private:
    struct Key {
        uint8_t ascii, scan;
    };
    std::deque<Key> keys_;
};

// Resets the interpreter and the emulated machine; installs `host`.
void fresh_interpreter(ScriptHost& host);

// Runs the interpreter (no banner) until the script ends; returns the screen
// stream. With keep_state the workspace set up by the test is kept.
std::string run_session(ScriptHost& host, bool keep_state = false);
std::string run_typed(const std::string& typed);

// A stored line: number, then the statement bytes; the length and the
// closing 13 are added.
std::vector<uint8_t> stored_line(uint16_t number, const std::vector<uint8_t>& statements);

// Stores the line in the program, as typing it would.
void store(uint16_t number, const std::vector<uint8_t>& statements);

// The program block as a list of (number, statement bytes).
struct Line {
    uint16_t number;
    std::vector<uint8_t> statements;
    bool operator==(const Line&) const = default;
};
std::vector<Line> program_lines();

}  // namespace test
