// Key-at-a-time terminal input, restored at exit and on fatal signals.
#include "host/tty_mode.hpp"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace host {
namespace {

struct termios g_saved;
// Nonzero only while g_saved holds settings the terminal still has to get back; restore() clears
// it, so the destructor, exit and a signal can each call it.
volatile std::sig_atomic_t g_changed = 0;

void restore() {
    if (g_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_changed = 0;
    }
}

void on_fatal_signal(int sig) {
    restore();
    // With the default action back in place, the raised signal ends the process with its own
    // status instead of entering this handler again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

KeyAtATimeTerminal::KeyAtATimeTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    struct termios raw = g_saved;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON);
    // A read returns as soon as one byte is there and waits without a time limit until then.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    g_changed = 1;
    std::atexit(restore);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) std::signal(sig, on_fatal_signal);
}

KeyAtATimeTerminal::~KeyAtATimeTerminal() { restore(); }

}  // namespace host
