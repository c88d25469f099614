// Start-up, the cold start and the immediate loop.
#pragma once

#include <cstdint>
#include <string>

namespace core {

struct StartOptions {
    std::string command_line;  // program to chain at start ("" for none)
    bool quiet = false;        // no banner; leave when control returns to the prompt
    bool keep_state = false;   // tests: start on the workspace already built
    // The workspace kept by an earlier interactive run (files/recovery.hpp),
    // offered by "Save old program (Y/N)? " when there is no command line;
    // "" never asks.
    std::string recovery_file;
    // Under `quiet`, told the text of every untrapped error and syntax error
    // as it is reported ("No such variable at line 20").
    void (*report_error)(const std::string& text) = nullptr;
};

// Program start, in the system's order, then the cold start and the
// immediate loop. Leaves only by throwing platform::ExitRequest.
[[noreturn]] void start_interpreter(const StartOptions& options);

// Resets every piece of interpreter state and the emulated machine's memory,
// as at program start (tests call it between cases).
void reset_interpreter_state();

// NEW: the cold start (banner, fresh workspace, immediate loop), reached by
// unwinding to the immediate loop.
struct ColdStartRequest {};
[[noreturn]] void cold_start();

// The text of the error report, as "tarvik: ..." on standard error gives it.
std::string last_error_text();
// True once an untrapped error or a typed line's syntax error was reported.
bool error_reported();

// True (once) while the chain command given on the command line runs: CHAIN
// then runs a text program file instead of only loading it.
bool take_command_line_chain();

}  // namespace core
