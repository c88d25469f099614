// SIGINT as an event the hosts take at their next look for keys.
#include "platform/signals.hpp"

#include <csignal>

namespace platform::signals {
namespace {

volatile std::sig_atomic_t g_interrupts = 0;
volatile std::sig_atomic_t g_interrupt_count = 0;

void on_interrupt(int) {
    g_interrupts = 1;
    g_interrupt_count = g_interrupt_count + 1;
}

}  // namespace

void install_interrupt_as_break() {
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns so the break is seen
    sigaction(SIGINT, &action, nullptr);
}

bool take_interrupt() {
    if (!g_interrupts) return false;
    g_interrupts = 0;
    return true;
}

unsigned interrupt_count() { return unsigned(g_interrupt_count); }

}  // namespace platform::signals
