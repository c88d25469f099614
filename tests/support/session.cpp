// Test support: scripted sessions and hand-built tokenised lines.
#include "tests/support/session.hpp"

#include <cstring>

#include "core/execution.hpp"
#include "core/immediate.hpp"
#include "core/workspace.hpp"
#include "platform/keyboard.hpp"
#include "program/program_store.hpp"

namespace test {

// Return is sent as code 13, the one the keyboard gives, in place of the newline.
void ScriptHost::type(const std::string& text) {
    for (char c : text) type_key(c == '\n' ? 13 : uint8_t(c));
}

void ScriptHost::type_key(uint8_t ascii) { keys_.push_back({ascii, 0}); }

void ScriptHost::type_extended(uint8_t scan) { keys_.push_back({0, scan}); }

// Normally hands over one key at a time, and only when the interpreter waits with an empty buffer,
// so a long script cannot overrun the buffer.
void ScriptHost::pump_keys(bool waiting) {
    if (deliver_all) {
        while (!keys_.empty()) {
            platform::keyboard::press(keys_.front().ascii, keys_.front().scan);
            keys_.pop_front();
        }
        // Keys just pressed still have to be read, so the session ends only when the buffer is
        // empty as well as the script.
        if (waiting && platform::keyboard::buffer_empty()) throw platform::ExitRequest{0};
        return;
    }
    // A poll that does not wait gets no key, which leaves the script for the reads that do.
    if (!waiting || !platform::keyboard::buffer_empty()) return;
    if (keys_.empty()) throw platform::ExitRequest{0};
    platform::keyboard::press(keys_.front().ascii, keys_.front().scan);
    keys_.pop_front();
}

void fresh_interpreter(ScriptHost& host) {
    platform::set_host(&host);
    core::reset_interpreter_state();
}

std::string run_session(ScriptHost& host, bool keep_state) {
    platform::set_host(&host);
    core::StartOptions options;
    options.quiet = true;
    options.keep_state = keep_state;
    try {
        core::start_interpreter(options);
    } catch (const platform::ExitRequest&) {
    }
    // The host belongs to the caller, and in run_typed it is a local, so the platform must not
    // keep the pointer.
    platform::set_host(nullptr);
    return host.output;
}

std::string run_typed(const std::string& typed) {
    ScriptHost host;
    host.type(typed);
    return run_session(host);
}

// The length counts the first byte, the number, itself and the statements, but not the closing 13.
// It is a single byte, so at most 251 statement bytes fit.
std::vector<uint8_t> stored_line(uint16_t number, const std::vector<uint8_t>& statements) {
    std::vector<uint8_t> line = {1, uint8_t(number), uint8_t(number >> 8),
                                 uint8_t(statements.size() + 4)};
    line.insert(line.end(), statements.begin(), statements.end());
    line.push_back(13);
    return line;
}

void store(uint16_t number, const std::vector<uint8_t>& statements) {
    std::vector<uint8_t> line = stored_line(number, statements);
    program::store_line(line.data());
}

// Each step lands on the 13 that closes the line before, which is why the number is read at pos +
// 1. With two statement bytes the length is 6: they lie at pos + 4 and pos + 5, and the 13 at pos
// + 6 is left out. An empty program gives an empty list.
std::vector<Line> program_lines() {
    std::vector<Line> lines;
    const uint8_t* p = core::block_ptr(core::kProgramBlock);
    uint32_t pos = 0;
    while (!program::is_end_marker(platform::get16(p + pos + 1))) {
        uint8_t len = p[pos + 3];
        lines.push_back({platform::get16(p + pos + 1),
                         std::vector<uint8_t>(p + pos + 4, p + pos + len)});
        pos += len;
    }
    return lines;
}

}  // namespace test
