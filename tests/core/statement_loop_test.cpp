// The statement loop on hand-built tokenised lines: counting, the internal
// checks of error 8, the no-action handler, Escape between statements, and
// the report's position.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/immediate.hpp"
#include "platform/keyboard.hpp"
#include "platform/ticker.hpp"
#include "tests/support/session.hpp"

namespace {

using namespace core;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kColon = 0x4A, kStop = 0x76, kTrace = 0x9D, kOff = 0xB0, kPage = 0xA8;
constexpr uint8_t kSpareToken = 0x7D;  // has no keyword: free for test handlers

// Stores the lines, installs `spare` for the spare token, types the commands
// and returns what the screen showed.
std::string run(const std::vector<std::pair<uint16_t, Bytes>>& lines, const std::string& typed,
                StatementHandler spare = nullptr) {
    test::ScriptHost host;
    test::fresh_interpreter(host);
    for (const auto& [number, statements] : lines) test::store(number, statements);
    if (spare) install_statement(kSpareToken, spare);
    host.type(typed);
    return test::run_session(host, true);
}

TEST(StatementLoop, CountsCompletedStatementsAndSkipsEmptyOnes) {
    EXPECT_EQ(run({{10, {kColon, kColon, kStop}}}, "RUN\n"), ">RUN\nStop at line 10:0\n>");
    EXPECT_EQ(run({{10, {kTrace, kOff, kColon, kTrace, kOff, kColon, kColon, kStop}}}, "RUN\n"),
              ">RUN\nStop at line 10:2\n>");
    EXPECT_EQ(run({{10, {kTrace, kOff}}, {20, {kStop}}}, "RUN\n"), ">RUN\nStop at line 20:0\n>");
}

TEST(StatementLoop, InternalChecksRaiseInterpreterError) {
    // A code below 0x10 at a statement start.
    EXPECT_EQ(run({{10, {0x05}}}, "RUN\n"), ">RUN\nInterpreter error 0at line 10:0\n>");
    // A handler that does not advance.
    EXPECT_EQ(run({{10, {kSpareToken, kColon, kStop}}}, "RUN\n", [](uint16_t p) { return p - 1; }),
              ">RUN\nInterpreter error 2at line 10:1\n>");
    // A handler that returns beyond its line.
    EXPECT_EQ(run({{10, {kSpareToken}}, {20, {kStop}}}, "RUN\n",
                  [](uint16_t p) { return p + 4; }),
              ">RUN\nInterpreter error 1at line 10:1\n>");
}

TEST(StatementLoop, NoActionHandlerStopsWithThePosition) {
    EXPECT_EQ(run({{10, {kTrace, kOff, kColon, kPage, 0x4D, 0x01, 0x05}}}, "RUN\n"),
              ">RUN\n\nNot yet written - nothing done at line 10:1\n>");
}

TEST(StatementLoop, EscapeBetweenStatements) {
    // The spare statement stands for a key pressed while the program runs.
    auto press_escape = [](uint16_t p) -> int {
        platform::keyboard::press(27);
        return p;
    };
    EXPECT_EQ(run({{10, {kTrace, kOff, kColon, kSpareToken, kColon, kStop}}}, "RUN\n", press_escape),
              ">RUN\nEscape at line 10:2\n>");
    // The Escape is not left behind in the type-ahead: the next line is typed normally.
    EXPECT_EQ(run({{10, {kSpareToken}}}, "RUN\nSTOP\n", press_escape),
              ">RUN\nEscape at line 10:1\n>STOP\nStop \n>");
}

TEST(StatementLoop, ImmediateLineRunsFromTheLineBuffer) {
    EXPECT_EQ(run({}, "TRACE OFF:STOP\n"), ">TRACE OFF:STOP\nStop \n>");
}

}  // namespace

namespace {

// A host that presses Escape once the running program has been polled a
// while, like a user at the keyboard; a ticker makes the loop poll.
class EscapeLater final : public platform::HostLink {
public:
    void pump_keys(bool waiting) override {
        if (!waiting) {
            if (typed.empty() && armed && ++polls == escape_after) platform::keyboard::press(27);
            return;
        }
        if (!platform::keyboard::buffer_empty()) return;
        if (typed.empty()) throw platform::ExitRequest{0};
        platform::keyboard::press(uint8_t(typed.front()));
        typed.erase(typed.begin());
    }
    void shown_char(uint8_t c) override {
        output += char(c);
        if (c == arm_on) armed = true;
    }
    void shown_line_feed() override { output += '\n'; }
    std::string typed, output;
    int polls = 0;
    int escape_after = 20;
    char arm_on = 0;      // with a character here, counting starts when it is shown
    bool armed = true;
};

TEST(StatementLoop, EscapeStopsLoopsMadeOnlyOfJumps) {
    for (const char* program : {"10 RUN\r", "10 GOTO 10\r"}) {
        EscapeLater host;
        host.typed = std::string(program) + "RUN\r";
        platform::set_host(&host);
        platform::PollTicker ticker(1);
        core::StartOptions options;
        options.quiet = true;
        try {
            core::start_interpreter(options);
        } catch (const platform::ExitRequest&) {
        }
        platform::set_host(nullptr);
        EXPECT_NE(host.output.find("Escape at line 10:0"), std::string::npos) << program << host.output;
    }
}

TEST(StatementLoop, EscapeStopsALongSort) {
    // A single pass over 16001 integers in reverse order takes seconds.
    EscapeLater host;
    host.arm_on = '!';  // Escape comes once the sort has begun
    host.armed = false;
    host.typed =
        "10 DIM A%(16000):FOR I%=0 TO 16000:A%(I%)=16000-I%:NEXT\r"
        "20 PRINT CHR$(33);:SORT S,A%(0)\rRUN\r";
    platform::set_host(&host);
    platform::PollTicker ticker(1);
    core::StartOptions options;
    options.quiet = true;
    try {
        core::start_interpreter(options);
    } catch (const platform::ExitRequest&) {
    }
    platform::set_host(nullptr);
    EXPECT_NE(host.output.find("!Escape at line 20:1"), std::string::npos) << host.output;
}

}  // namespace
