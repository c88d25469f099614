// The terminal host: raw mode and its restoration on every way out, keys from
// the terminal into the BIOS buffer, and the redraw that sends only what
// changed on the emulated text screen.
#include "host/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/bios_video.hpp"
#include "platform/codepage.hpp"
#include "platform/display.hpp"
#include "platform/keyboard.hpp"
#include "platform/printer.hpp"
#include "platform/signals.hpp"

namespace host {
namespace {

using std::chrono::milliseconds;

constexpr int kBiosBufferKeys = 16;
constexpr auto kEscapeWait = milliseconds(50);  // a lone Escape, told from a sequence
constexpr auto kFrame = milliseconds(20);       // redraws while a program runs
constexpr auto kInputInterval = milliseconds(5);  // input checks while a program runs
constexpr unsigned kChangesPerClockLook = 64;
constexpr int kSkipGap = 8;  // unchanged cells worth a cursor move rather than a rewrite
constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kEscapeCode = 27;
constexpr uint8_t kEscapeScan = 1;
constexpr uint8_t kBell = 7;
constexpr int kMonochromeMode = 7;
constexpr int kGraphicsShown = -2;  // mode_ while the graphics picture is on the terminal

// Taking the terminal: no automatic wrap at the right edge (the host places
// every row itself), pasted text marked. The screen is drawn on the normal
// screen's bottom rows, so what scrolls off its top reaches the terminal's
// scrollback and the last screen stays when the host leaves. Giving the
// terminal back undoes the modes; the host itself first puts the cursor
// below what the screen shows (on a signal, a new line does).
constexpr char kTake[] = "\x1b[?7l\x1b[0m\x1b[?2004h";
constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?2004l";
constexpr char kGiveBackOnSignal[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?2004l\r\n";

// What the signal handlers touch: the terminal modes and a few flags. One
// host owns the terminal at a time. The interpreter runs on its own thread,
// and a signal may arrive on any thread: the flags are lock-free atomics, and
// a byte written to the wake pipe ends a wait for input on the other thread.
using Flag = std::atomic<int>;
static_assert(Flag::is_always_lock_free);

struct TerminalGuard {
    int in_fd = -1;
    int out_fd = -1;
    int wake[2] = {-1, -1};
    bool have_modes = false;  // in_fd is a terminal whose modes we change
    struct termios saved {};
    struct termios raw {};
    Flag wanted{0};   // the host owns the terminal (not suspended)
    Flag applied{0};  // raw mode and the terminal modes we set are in force
    Flag resized{0};
    Flag continued{0};
    Flag continues{0};  // SIGCONTs so far
    Flag orderly{0};    // SIGTERM and SIGHUP end the session like *BYE
    Flag ending{0};     // the SIGTERM or SIGHUP that is ending it
};
TerminalGuard g_guard;

void wake_up() {  // async-signal-safe
    if (g_guard.wake[1] < 0) return;
    char byte = 1;
    ssize_t ignored = write(g_guard.wake[1], &byte, 1);
    (void)ignored;
}

struct SavedAction {
    int sig;
    struct sigaction action;
};
SavedAction g_saved_actions[12];
int g_saved_count = 0;
bool g_job_control = false;  // Ctrl-Z may stop the process

// Writes everything, as far as the descriptor lets us. Async-signal-safe.
void write_fully(int fd, const char* text, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            struct pollfd p = {fd, POLLOUT, 0};
            if (errno == EAGAIN && poll(&p, 1, 1000) > 0) continue;
            return;
        }
        text += w;
        n -= size_t(w);
    }
}

// Raw mode and the terminal modes we set. Async-signal-safe.
void take_terminal() {
    if (g_guard.have_modes) tcsetattr(g_guard.in_fd, TCSADRAIN, &g_guard.raw);
    write_fully(g_guard.out_fd, kTake, sizeof kTake - 1);
    g_guard.applied = 1;
}

// The terminal as we found it. Async-signal-safe; does nothing twice.
void give_back_terminal(bool on_signal = true) {
    if (!g_guard.applied.exchange(0)) return;
    if (on_signal)
        write_fully(g_guard.out_fd, kGiveBackOnSignal, sizeof kGiveBackOnSignal - 1);
    else
        write_fully(g_guard.out_fd, kGiveBack, sizeof kGiveBack - 1);
    if (g_guard.have_modes) tcsetattr(g_guard.in_fd, TCSADRAIN, &g_guard.saved);
}

const struct sigaction* saved_action(int sig) {
    for (int i = 0; i < g_saved_count; ++i)
        if (g_saved_actions[i].sig == sig) return &g_saved_actions[i].action;
    return nullptr;
}

// Terminating and crash signals: give the terminal back, then let the signal
// do what it did before we came.
void on_ending_signal(int sig) {
    // Asked for: the first SIGTERM or SIGHUP only asks the interpreter to
    // leave at its next poll, so that the program can be kept; a second one,
    // or one that comes once the session is over, acts at once.
    if ((sig == SIGTERM || sig == SIGHUP) && g_guard.orderly && g_guard.wanted) {
        int none = 0;
        if (g_guard.ending.compare_exchange_strong(none, sig)) {
            wake_up();
            return;
        }
    }
    give_back_terminal();
    const struct sigaction* before = saved_action(sig);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(sig, before ? before : &fallback, nullptr);
    raise(sig);
}

// Ctrl-Z or a stop request: the terminal is given back while the process
// group is stopped, as the terminal itself would stop it.
void on_stop(int) {
    int saved_errno = errno;
    give_back_terminal();
    struct sigaction stop = {}, ours;
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    int continues = g_guard.continues;
    kill(0, SIGTSTP);
    // Another thread may take the stop a moment later: wait until we have
    // been continued, or long enough to know the stop was discarded (no one
    // could resume an orphaned process group).
    struct timespec started, now;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        if (g_guard.continues != continues) break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000 > 200)
            break;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    sigaction(SIGTSTP, &ours, nullptr);
    if (g_guard.wanted && !g_guard.applied) {
        take_terminal();
        g_guard.continued = 1;
        wake_up();
    }
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    if (g_guard.wanted) {
        take_terminal();  // whoever had the terminal meanwhile may have changed its modes
        g_guard.continued = 1;
        wake_up();
    }
    ++g_guard.continues;
    errno = saved_errno;
}

void on_resize(int) {
    int saved_errno = errno;
    g_guard.resized = 1;
    wake_up();
    errno = saved_errno;
}

void set_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) != 0) return;
    // A signal ignored by whoever started us (nohup, a shell without job
    // control) stays ignored.
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    if (sigaction(sig, &action, nullptr) != 0) return;
    if (g_saved_count < int(std::size(g_saved_actions)))
        g_saved_actions[g_saved_count++] = {sig, before};
    if (sig == SIGTSTP) g_job_control = true;
}

void install_handlers() {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        set_handler(sig, on_ending_signal, SA_NODEFER);
    set_handler(SIGTSTP, on_stop, SA_RESTART);
    set_handler(SIGCONT, on_continue, SA_RESTART);
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        at_exit_registered = true;
        std::atexit([] { give_back_terminal(); });
    }
}

void remove_handlers() {
    for (int i = g_saved_count - 1; i >= 0; --i)
        sigaction(g_saved_actions[i].sig, &g_saved_actions[i].action, nullptr);
    g_saved_count = 0;
    g_job_control = false;
}

// UTF-8 of every code-page character, made once.
struct Utf8Table {
    char bytes[256][4];
    uint8_t length[256];
    Utf8Table() {
        for (int c = 0; c < 256; ++c) length[c] = uint8_t(platform::codepage::to_utf8(uint8_t(c), bytes[c]));
    }
};
const Utf8Table& utf8_table() {
    static const Utf8Table table;
    return table;
}

void append_number(std::string& out, int n) {
    char digits[12];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// ANSI colour number of a PC colour (PC: bit 0 blue, 1 green, 2 red; ANSI:
// bit 0 red, 1 green, 2 blue).
constexpr uint8_t kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR sequence that draws with a PC attribute: bits 0-3 foreground, 4-6
// background, 7 blink. The monochrome adapter's attributes mean underline,
// bright, reverse and hidden instead of colours.
void append_sgr(std::string& out, uint8_t attr, bool monochrome) {
    int fg, bg = 40;
    bool underline = false;
    if (!monochrome) {
        fg = (attr & 8 ? 90 : 30) + kAnsiOfPc[attr & 7];
        bg = 40 + kAnsiOfPc[(attr >> 4) & 7];
    } else if ((attr & 0x77) == 0x70) {
        fg = 30;  // reverse video
        bg = 47;
    } else if ((attr & 7) == 0) {
        fg = 30;  // hidden
    } else {
        fg = attr & 8 ? 97 : 37;
        underline = (attr & 7) == 1;
    }
    out += "\x1b[0;";
    append_number(out, fg);
    out += ';';
    append_number(out, bg);
    if (underline) out += ";4";
    if (attr & 0x80) out += ";5";
    out += 'm';
}

int ms_until(std::chrono::steady_clock::time_point t) {
    auto left = std::chrono::ceil<milliseconds>(t - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : int(left);
}

}  // namespace

bool terminal_host_suits(int in_fd, int out_fd) {
    // A terminal that cannot place the cursor gets plain lines (the stream).
    const char* term = std::getenv("TERM");
    const bool addressable = term && *term && std::strcmp(term, "dumb") != 0 &&
                             std::strcmp(term, "unknown") != 0;
    return isatty(in_fd) && isatty(out_fd) && addressable;
}

TerminalHost::TerminalHost(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    g_guard.in_fd = in_fd;
    g_guard.out_fd = out_fd;
    g_guard.have_modes = isatty(in_fd) && tcgetattr(in_fd, &g_guard.saved) == 0;
    if (g_guard.have_modes) {
        // Every key as a byte at once: no echo, no line editing, no flow
        // control (Ctrl-S is the pause key), no signal keys (Ctrl-C is
        // the key code 3, Ctrl-Z we handle), no output processing.
        struct termios& raw = g_guard.raw;
        raw = g_guard.saved;
        raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~tcflag_t(OPOST);
        raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (pipe2(g_guard.wake, O_CLOEXEC | O_NONBLOCK) != 0) g_guard.wake[0] = g_guard.wake[1] = -1;
        install_handlers();
    }
    query_size();
    last_draw_ = last_input_ = Clock::now() - kFrame;
    g_guard.wanted = 1;
    take_terminal();
}

TerminalHost::~TerminalHost() {
    redraw();
    park_cursor();
    write_out();
    g_guard.wanted = 0;
    give_back_terminal(false);
    if (g_guard.have_modes) remove_handlers();
    for (int& fd : g_guard.wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    g_guard.have_modes = false;
    g_guard.resized = g_guard.continued = 0;
}

void TerminalHost::assume_size(int rows, int columns) {
    size_assumed_ = true;
    term_rows_ = rows;
    term_columns_ = columns;
    full_ = true;
}

void TerminalHost::query_size() {
    if (size_assumed_) return;
    struct winsize ws = {};
    if ((ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd_, TIOCGWINSZ, &ws) == 0) &&
        ws.ws_row > 0 && ws.ws_col > 0) {
        term_rows_ = ws.ws_row;
        term_columns_ = ws.ws_col;
    }
}

// ---- Keys ----

void TerminalHost::set_orderly_end(bool on) { g_guard.orderly = on ? 1 : 0; }
int TerminalHost::ending_signal() { return g_guard.ending; }

void TerminalHost::pump_keys(bool waiting) {
    if (g_guard.ending) throw platform::ExitRequest{0};
    service_break();
    Clock::time_point now = Clock::now();
    if (waiting || now - last_input_ >= kInputInterval) {
        last_input_ = now;
        read_input(0);
        expire_escape();
    }
    deliver();
    if (waiting) {
        wait_for_key(-1);
    } else {
        broke_ = false;
        if (now - last_draw_ >= kFrame || g_guard.resized || g_guard.continued) {
            redraw();
            write_out();
            platform::printer::flush();  // a line still being printed reaches the file too
        }
    }
}

void TerminalHost::wait_keys(int timeout_ms) {
    // INKEY(0) in a polling loop: a look at the keys, at the pace of the
    // polls of a running program.
    if (timeout_ms <= 0) {
        pump_keys(false);
        return;
    }
    service_break();
    read_input(0);
    expire_escape();
    deliver();
    wait_for_key(timeout_ms < 0 ? 0 : timeout_ms);
}

void TerminalHost::wait_for_key(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    platform::printer::flush();
    while (platform::keyboard::buffer_empty() && !broke_) {
        if ((ended_ && queue_.empty()) || g_guard.ending) throw platform::ExitRequest{0};
        redraw();
        write_out();
        int wait = -1;
        if (timeout_ms >= 0) {
            if (Clock::now() >= deadline) break;
            wait = ms_until(deadline);
        }
        if (decoder_.pending()) {
            int escape = ms_until(escape_since_ + kEscapeWait);
            wait = wait < 0 ? escape : std::min(wait, escape);
        }
        read_input(wait);
        expire_escape();
        service_break();
        deliver();
    }
    broke_ = false;
    redraw_if_due();
}

void TerminalHost::read_input(int timeout_ms) {
    if (ended_) return;
    struct pollfd p[2] = {{in_fd_, POLLIN, 0}, {g_guard.wake[0], POLLIN, 0}};
    if (poll(p, g_guard.wake[0] >= 0 ? 2 : 1, timeout_ms) <= 0) return;  // nothing, or a signal
    uint8_t bytes[4096];
    if (p[1].revents) {
        while (read(g_guard.wake[0], bytes, sizeof bytes) > 0) {
        }
    }
    if (!p[0].revents) return;  // woken for a signal: the caller looks at the flags
    ssize_t n = read(in_fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    decoded_.clear();
    if (n <= 0) {
        ended_ = true;  // the terminal has gone: what is held is all there is
        decoder_.expire(decoded_);
    } else {
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i], decoded_);
        decoder_.end_of_arrival();
        if (decoder_.pending()) escape_since_ = Clock::now();
    }
    take_keys(decoded_);
}

void TerminalHost::expire_escape() {
    if (!decoder_.pending() || Clock::now() - escape_since_ < kEscapeWait) return;
    decoded_.clear();
    decoder_.expire(decoded_);
    take_keys(decoded_);
}

void TerminalHost::take_keys(const std::vector<Key>& keys) {
    // Ctrl-C is the keyboard's code 3, in its place among the keys.
    for (Key key : keys) {
        if (key.ascii == kCtrlZ && key.scan != 0 && !key.pasted && g_job_control) {
            suspend_process();
        } else {
            queue_.push_back(key);
        }
    }
}

// The BIOS buffer holds 16 keys; the rest wait here for later pumps. The
// keyboard reports only whether its buffer is empty, so keys go in when it is.
void TerminalHost::deliver() {
    if (queue_.empty() || !platform::keyboard::buffer_empty()) return;
    for (int room = kBiosBufferKeys; room > 0 && !queue_.empty(); --room) {
        platform::keyboard::press(queue_.front().ascii, queue_.front().scan);
        pasted_ = queue_.front().pasted;
        queue_.pop_front();
    }
}

// SIGINT from outside acts as the Escape key, ahead of keys not yet delivered.
void TerminalHost::service_break() {
    if (platform::signals::take_interrupt()) {
        platform::keyboard::press(kEscapeCode, kEscapeScan);
        broke_ = true;
    }
}

void TerminalHost::suspend_process() {
    write_out();
    raise(SIGTSTP);  // handled on this thread: on_stop gives the terminal back and stops
}

bool TerminalHost::take_press() {
    if (reported_press_) {
        reported_press_ = false;
        return false;
    }
    // The terminal reports no Shift or Alt: Space or Return stands in for the
    // press and is used up. Other keys wait their turn for the type-ahead;
    // Escape ends the wait too and stays, so that it stops the program.
    for (;;) {
        if (g_guard.ending) throw platform::ExitRequest{0};
        service_break();
        read_input(0);
        expire_escape();
        for (auto k = queue_.begin(); k != queue_.end(); ++k) {
            if (k->ascii == ' ' || k->ascii == 13) {
                queue_.erase(k);
                reported_press_ = true;
                return true;
            }
            if (k->ascii == kEscapeCode) {
                reported_press_ = true;
                return true;
            }
        }
        if (broke_) {
            broke_ = false;
            reported_press_ = true;
            return true;
        }
        if (ended_) throw platform::ExitRequest{0};
        redraw();
        write_out();
        read_input(decoder_.pending() ? ms_until(escape_since_ + kEscapeWait) : -1);
    }
}

// ---- The screen ----

void TerminalHost::screen_changed() {
    dirty_ = true;
    // Programs that print much never wait for a key: look at the clock now
    // and then, so the screen is drawn (and keys are read) while they run.
    if (++changes_ < kChangesPerClockLook) return;
    changes_ = 0;
    pump_keys(false);
}

void TerminalHost::bell() { out_ += char(kBell); }

void TerminalHost::flush() {
    redraw();
    write_out();
}

void TerminalHost::suspend() {
    redraw();
    park_cursor();
    write_out();
    g_guard.wanted = 0;
    give_back_terminal(false);
}

void TerminalHost::resume() {
    g_guard.wanted = 1;
    take_terminal();
    query_size();
    full_ = true;
    make_room_ = true;  // what the command wrote stays above the screen
    redraw();
    write_out();
}

// The terminal's cursor goes to the line after the last one the screen
// shows in use, the rest below cleared, so whatever writes next (the shell,
// a star command) starts there and the screen stays above it.
void TerminalHost::park_cursor() {
    if (!g_guard.applied || view_rows_ <= 0 || shadow_.empty()) return;
    // Below the last row in use, or on the cursor's row when it is lower.
    const int cursor = std::min<int>(platform::bios::cursor_row(), bios_rows_ - 1) - top_;
    int last = cursor - 1;
    for (int r = view_rows_ - 1; r > last; --r) {
        bool blank = true;
        for (int c = 0; c < view_columns_ && blank; ++c) {
            uint32_t cell = shadow_[size_t(r) * view_columns_ + c];
            blank = cell != kUnknown && ((cell & 0xFF) == ' ' || (cell & 0xFF) == 0) &&
                    ((cell >> 12) & 7) == 0;
        }
        if (!blank) last = r;
    }
    out_ += "\x1b[0m";
    sgr_ = -1;
    if (last + 1 < view_rows_) {
        move_to(last + 1, 0);
        out_ += "\r\x1b[J";
    } else {
        move_to(view_rows_ - 1, 0);
        out_ += "\r\n";
    }
    at_row_ = at_column_ = -1;
    if (!cursor_shown_) out_ += "\x1b[?25h";
    cursor_shown_ = true;
}

void TerminalHost::redraw_if_due() {
    if (g_guard.resized || g_guard.continued || Clock::now() - last_draw_ >= kFrame) {
        redraw();
        write_out();
    }
}

void TerminalHost::redraw() {
    namespace bios = platform::bios;
    last_draw_ = Clock::now();
    if (g_guard.resized.exchange(0)) {
        query_size();
        full_ = true;
    }
    if (g_guard.continued.exchange(0)) full_ = true;
    if (!g_guard.applied) return;  // suspended: the terminal is not ours
    if (platform::display::showing_graphics()) {  // the picture in half blocks
        graphics_.draw(out_, term_rows_, term_columns_, full_ || mode_ != kGraphicsShown);
        full_ = false;
        mode_ = kGraphicsShown;  // the text screen is drawn afresh after it
        sgr_ = at_row_ = at_column_ = -1;
        cursor_shown_ = false;
        return;
    }

    bios::TextGeometry g = bios::geometry();
    int mode = bios::video_mode();
    int rows = std::min<int>(g.rows, term_rows_);
    int columns = std::min<int>(g.columns, term_columns_);
    const bool after_graphics = mode_ == kGraphicsShown;
    if (rows != view_rows_ || columns != view_columns_ || mode != mode_) {
        view_rows_ = rows;
        view_columns_ = columns;
        mode_ = mode;
        full_ = true;
    }
    if (rows <= 0 || columns <= 0) return;
    bios_rows_ = g.rows;
    origin_ = std::max(0, term_rows_ - rows);  // the screen sits on the bottom rows
    if (full_) {
        full_ = false;
        out_ += "\x1b[0m";
        sgr_ = -1;
        if (make_room_) {
            // Fresh rows at the bottom: what the terminal showed moves up.
            make_room_ = false;
            out_ += "\x1b[";
            append_number(out_, term_rows_);
            out_ += ";1H";
            out_.append(size_t(rows), '\n');
        }
        // The picture of a graphics mode may have filled the rows above the
        // text screen: they are cleared with it.
        for (int t = 0; after_graphics && t < origin_; ++t) {
            out_ += "\x1b[";
            append_number(out_, t + 1);
            out_ += ";1H\x1b[2K";
        }
        for (int r = 0; r < rows; ++r) {
            at_row_ = -1;
            move_to(r, 0);
            out_ += "\x1b[2K";
        }
        cursor_shown_ = true;
        shadow_.assign(size_t(rows) * size_t(columns), kUnknown);
        dirty_ = true;
    }

    // A terminal smaller than the screen shows the part around the cursor.
    int cursor_row = std::min<int>(bios::cursor_row(), g.rows - 1);
    int cursor_column = std::min<int>(bios::cursor_column(), g.columns - 1);
    int top = std::clamp(top_, cursor_row - rows + 1, cursor_row);
    int left = std::clamp(left_, cursor_column - columns + 1, cursor_column);
    top = std::clamp(top, 0, std::max(0, g.rows - rows));
    left = std::clamp(left, 0, std::max(0, g.columns - columns));
    if (top != top_ || left != left_) {
        top_ = top;
        left_ = left;
        dirty_ = true;
    }

    if (dirty_) {
        dirty_ = false;
        frame_.resize(shadow_.size());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                frame_[size_t(r) * columns + c] =
                    bios::cell_char(uint8_t(top_ + r), uint8_t(left_ + c)) |
                    uint32_t(bios::cell_attr(uint8_t(top_ + r), uint8_t(left_ + c))) << 8;
        scroll_if_useful(rows, columns);
        draw_rows(rows, columns);
    }

    int r = cursor_row - top_, c = cursor_column - left_;
    if (r >= 0 && r < rows && c >= 0 && c < columns) {
        move_to(r, c);
        if (!cursor_shown_) out_ += "\x1b[?25h";
        cursor_shown_ = true;
    } else {
        hide_cursor();
    }
}

// When the screen has scrolled, the terminal scrolls too, and only the rows
// that came in are sent.
void TerminalHost::scroll_if_useful(int rows, int columns) {
    if (rows < 3) return;
    const size_t row_bytes = size_t(columns) * sizeof(uint32_t);
    auto same = [&](int frame_row, int shadow_row) {
        return std::memcmp(&frame_[size_t(frame_row) * columns], &shadow_[size_t(shadow_row) * columns],
                           row_bytes) == 0;
    };
    int in_place = 0;
    for (int r = 0; r < rows; ++r) in_place += same(r, r);
    int best = in_place + 1, best_lines = 0;  // worth it when two rows more are kept
    for (int lines = 1; lines < rows && rows - lines > best; ++lines) {
        int kept = 0;
        for (int r = 0; r + lines < rows; ++r) kept += same(r, r + lines);
        if (kept > best) {
            best = kept;
            best_lines = lines;
        }
    }
    if (best_lines == 0) return;

    hide_cursor();
    out_ += "\x1b[0m";  // the lines that come in are blank in the default colours
    sgr_ = -1;
    // The whole terminal scrolls: the rows leaving the screen's top go on
    // up into the rows above it and the scrollback.
    out_ += "\x1b[";
    append_number(out_, origin_ + rows);
    out_ += ";1H";
    out_.append(size_t(best_lines), '\n');
    at_row_ = at_column_ = -1;

    std::memmove(shadow_.data(), shadow_.data() + size_t(best_lines) * columns,
                 size_t(rows - best_lines) * row_bytes);
    std::fill(shadow_.begin() + ptrdiff_t(rows - best_lines) * columns, shadow_.end(), kUnknown);
}

void TerminalHost::draw_rows(int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        const uint32_t* want = &frame_[size_t(r) * columns];
        uint32_t* shown = &shadow_[size_t(r) * columns];
        int c = 0;
        while (c < columns) {
            if (want[c] == shown[c]) {
                ++c;
                continue;
            }
            hide_cursor();
            // A run of changes; short stretches of unchanged cells inside it
            // are rewritten rather than skipped with a cursor move.
            while (c < columns) {
                if (want[c] == shown[c]) {
                    int gap = 1;
                    while (c + gap < columns && want[c + gap] == shown[c + gap]) ++gap;
                    if (gap >= kSkipGap || c + gap == columns) {
                        c += gap;
                        break;
                    }
                }
                put_cell(r, c, want[c]);
                shown[c] = want[c];
                ++c;
            }
        }
    }
}

void TerminalHost::put_cell(int row, int column, uint32_t cell) {
    move_to(row, column);
    uint8_t ch = uint8_t(cell), attr = uint8_t(cell >> 8);
    if (attr != sgr_) {
        append_sgr(out_, attr, mode_ == kMonochromeMode);
        sgr_ = attr;
    }
    const Utf8Table& utf8 = utf8_table();
    out_.append(utf8.bytes[ch], utf8.length[ch]);
    // Terminals disagree on the width of some symbol glyphs (the control-code
    // pictures); after one, and at the right edge, the next cell is placed.
    if (ch < 32 || ch == 127 || column + 1 >= term_columns_) {
        at_row_ = at_column_ = -1;
    } else {
        at_column_ = column + 1;
    }
}

void TerminalHost::move_to(int row, int column) {
    if (row == at_row_ && column == at_column_) return;
    out_ += "\x1b[";
    append_number(out_, origin_ + row + 1);
    out_ += ';';
    append_number(out_, column + 1);
    out_ += 'H';
    at_row_ = row;
    at_column_ = column;
}

void TerminalHost::hide_cursor() {
    if (!cursor_shown_) return;
    out_ += "\x1b[?25l";
    cursor_shown_ = false;
}

void TerminalHost::write_out() {
    if (out_.empty()) return;
    write_fully(out_fd_, out_.data(), out_.size());
    out_.clear();
}

}  // namespace host
