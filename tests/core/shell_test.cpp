// The shell that runs star commands: a Ctrl-C that reaches the interpreter
// while a command runs is passed on, so a command that runs long can be
// stopped even when the interrupt was sent to the interpreter alone.
#include "platform/shell.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/signals.hpp"

namespace {

std::string g_output;
void collect(uint8_t byte) {
    g_output += char(byte);
}

TEST(Shell, AnInterruptOfTheInterpreterStopsTheCommand) {
    platform::signals::install_interrupt_as_break();
    g_output.clear();
    const auto start = std::chrono::steady_clock::now();
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGINT);
    });
    platform::shell::Outcome outcome = platform::shell::run("echo started; exec sleep 30", collect);
    interrupter.join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome, platform::shell::Outcome::kRan);
    EXPECT_EQ(g_output, "started\n");
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(platform::signals::take_interrupt());  // and it is still Ctrl-Break
}

}  // namespace
