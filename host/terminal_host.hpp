// The terminal host: the emulated text screen drawn on the terminal's bottom
// rows (the normal screen, so lines scrolled off its top reach the
// scrollback and the last screen stays after leaving) with the sixteen PC
// colours, keys decoded from what the terminal sends.
//
// The host keeps a copy of what the terminal shows and sends only the
// differences, in batches: when the interpreter waits for a key, and at most
// every 20 ms while a program runs. The terminal is put in raw mode (no echo,
// no line editing, no signal keys: Ctrl-C arrives as the PC's code 3, Ctrl-Z
// suspends the process; SIGINT from outside is Escape) and is given back on every way
// out: normal end, end of input, a terminating signal or a crash, and around
// star commands; after a suspension or a window resize the screen is drawn
// afresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/terminal_graphics.hpp"
#include "host/terminal_keys.hpp"
#include "platform/host_link.hpp"

namespace host {

class TerminalHost final : public platform::HostLink {
public:
    // Keys are read from in_fd, the screen is written to out_fd. Either may
    // be a pipe (the tests); then there are no terminal modes to set.
    TerminalHost(int in_fd, int out_fd);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    void pump_keys(bool waiting) override;
    void wait_keys(int timeout_ms) override;
    void screen_changed() override;
    // The terminal reports no Shift or Alt: Space or Return stands for both
    // (Escape ends the wait and stays for the interpreter; other keys wait
    // for the type-ahead). A press is reported once, and the next call
    // reports its release, so the waits "until released, then until
    // pressed" take one key each.
    bool shift_held() override { return take_press(); }
    bool alt_held() override { return take_press(); }
    void bell() override;
    // Keys from a bracketed paste rather than typing.
    bool keys_pasted() override { return pasted_; }
    void flush() override;
    void suspend() override;
    void resume() override;

    // With `on`, a SIGTERM or SIGHUP ends the session at the interpreter's
    // next poll, as *BYE would, instead of at once; ending_signal() then
    // tells which it was (0: none), for the caller to raise again once it has
    // kept what it wants.
    static void set_orderly_end(bool on);
    static int ending_signal();

    // The terminal's size when it cannot report one (a pipe), for tests.
    void assume_size(int rows, int columns);
    // Sends what changed on the screen now.
    void redraw();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kUnknown = 0xFFFFFFFF;  // a shadow cell not known to be shown

    void read_input(int timeout_ms);
    void expire_escape();
    void take_keys(const std::vector<Key>& keys);
    void deliver();
    void service_break();
    void wait_for_key(int timeout_ms);
    void suspend_process();
    bool take_press();

    void query_size();
    void redraw_if_due();
    void scroll_if_useful(int rows, int columns);
    void draw_rows(int rows, int columns);
    void put_cell(int row, int column, uint32_t cell);
    void move_to(int row, int column);
    void hide_cursor();
    void write_out();
    void park_cursor();

    int in_fd_;
    int out_fd_;

    // Keys.
    KeyDecoder decoder_;
    Clock::time_point escape_since_{};
    Clock::time_point last_input_{};
    std::deque<Key> queue_;  // decoded, waiting for room in the BIOS buffer
    std::vector<Key> decoded_;
    bool ended_ = false;
    bool broke_ = false;  // SIGINT came as Escape: a wait ends
    bool reported_press_ = true;  // the first wait starts "released"
    bool pasted_ = false;  // the last key delivered was pasted

    // Screen.
    bool dirty_ = true;
    bool full_ = true;
    unsigned changes_ = 0;
    Clock::time_point last_draw_{};
    int term_rows_ = 25;
    int term_columns_ = 80;
    bool size_assumed_ = false;
    int mode_ = -1;
    int view_rows_ = 0;
    int view_columns_ = 0;
    int origin_ = 0;  // terminal row of the first row shown
    int bios_rows_ = 25;
    bool make_room_ = true;  // the next full redraw first scrolls fresh rows in
    int top_ = 0;   // first emulated row and column shown
    int left_ = 0;
    std::vector<uint32_t> shadow_;  // view_rows_ x view_columns_: character | attribute << 8
    std::vector<uint32_t> frame_;
    int sgr_ = -1;  // attribute the terminal draws with, -1 unknown
    int at_row_ = -1;  // terminal cursor, -1 unknown
    int at_column_ = -1;
    bool cursor_shown_ = true;
    std::string out_;
    TerminalGraphics graphics_;
};

// True when in_fd and out_fd are a terminal this host can drive.
bool terminal_host_suits(int in_fd, int out_fd);

}  // namespace host
