// Signals turned into events at safe points: a signal handler only sets a
// flag, which the hosts read while they deliver keys.
#pragma once

namespace platform::signals {

// SIGINT becomes an event rather than the end of the process: the hosts
// take it as the Escape key.
void install_interrupt_as_break();
// True once for every Ctrl-C since the last call.
bool take_interrupt();
// How many Ctrl-Cs have come since start; taking them does not change it.
unsigned interrupt_count();

}  // namespace platform::signals
