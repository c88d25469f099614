// Running a command through the host's shell, as the DOS program-execution
// service does for star commands: the shell named by COMSPEC when it is set,
// otherwise /bin/sh, started with -c and the command text.
#pragma once

#include <cstdint>

namespace platform::shell {

enum class Outcome {
    kRan,          // the shell started (whatever the command's own status)
    kNotFound,     // the shell's file does not exist
    kCannotStart,  // it exists but could not be started
};

// Runs `command` (empty: the shell for interactive use, reading standard
// input). Everything the command writes to its standard output and error is
// handed to `out` byte by byte, in order.
Outcome run(const char* command, void (*out)(uint8_t byte));

}  // namespace platform::shell
