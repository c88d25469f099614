// The VDU driver: print entry, VDU entry, the code table, window, scrolling,
// paged mode, printer echo, screen disable, output redirection, and the
// statements VDU, COLOUR, CLS and WIDTH with the function COUNT.
#include "screen/vdu.hpp"

#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "editions/edition.hpp"
#include "platform/bios_video.hpp"
#include "platform/dos_files.hpp"
#include "platform/host_link.hpp"
#include "platform/printer.hpp"
#include "program/tokens.hpp"
#include "screen/graphics.hpp"
#include "screen/mode8.hpp"
#include "screen/mode_table.hpp"
#include "screen/modes.hpp"
#include "values/evaluator.hpp"

namespace screen {

// Shared by the whole driver. print_char counts a byte toward COUNT and WIDTH and passes it to
// vdu_write, which stores it as a parameter of the open sequence or hands it to control_code or
// printable. The cursor is not kept here but read back from the BIOS each time. pending_scroll
// marks a wrap owed after a character in the window's last cell.
VduState g_vdu;

namespace {

namespace bios = platform::bios;

// Parameter bytes that follow each code 0-31.
constexpr uint8_t kParamCount[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 1, 2, 5, 0, 0, 1, 9, 8, 4, 0, 0, 4, 4, 0, 2};
constexpr uint8_t kCopyMarker = 0xDB;
constexpr int kPageLines = 20;

int g_redirect = -1;  // DOS handle of the text form of SAVE while redirected, else -1

void set_cursor(uint8_t col, uint8_t row) { bios::set_cursor_pos(row, col); }

void to_printer(uint8_t ch) { platform::printer::write(ch); }
bool echo_on() { return g_vdu.flags & kVduPrinterEcho; }

// The graphics modes 0, 1 and 15-19 (those with an x scale, but for mode 9).
bool graphics_screen() { return g_mode.row.x_scale && g_mode.number != 9; }

// New lines: the text attribute with foreground 7, or in the graphics modes
// the graphics background colour.
uint8_t scroll_fill() { return graphics_screen() ? graphics_background() : uint8_t(g_vdu.attribute | 7); }

void scroll_window_up() {
    bios::scroll_up(1, scroll_fill(), g_vdu.window_top, g_vdu.window_left, g_vdu.window_bottom,
                    g_vdu.window_right);
}

void scroll_window_down() {
    bios::scroll_down(1, scroll_fill(), g_vdu.window_top, g_vdu.window_left, g_vdu.window_bottom,
                      g_vdu.window_right);
}

// Paged mode: every 20 lines wait for Shift to be released, then pressed.
void count_page_line() {
    if (!g_vdu.paged || !editions::current().has_screen_disable) return;
    if (++g_vdu.page_lines < kPageLines) return;
    g_vdu.page_lines = 0;
    platform::HostLink& host = platform::host();
    // A Shift still held from the last pause must first be let go, or one long press would run
    // through several pages.
    host.flush();
    while (host.shift_held()) host.pump_keys(true);
    while (!host.shift_held()) host.pump_keys(true);
}

// With the 80 by 25 window, column 0 of row 5 goes to column 79 of row 4. From the top left cell a
// blank row is opened at the top instead.
void cursor_left() {
    uint8_t col = cursor_column(), row = cursor_row();
    if (col > g_vdu.window_left)
        set_cursor(uint8_t(col - 1), row);
    else if (row > g_vdu.window_top)
        set_cursor(g_vdu.window_right, uint8_t(row - 1));
    else
        scroll_window_down();
}

void cursor_right() {
    uint8_t col = cursor_column(), row = cursor_row();
    if (col < g_vdu.window_right)
        set_cursor(uint8_t(col + 1), row);
    else if (row < g_vdu.window_bottom)
        set_cursor(g_vdu.window_left, uint8_t(row + 1));
    else
        scroll_window_up();
}

void line_feed() {
    if (g_vdu.pending_scroll) scroll_window_up();
    if (echo_on()) to_printer(10);
    platform::host().shown_line_feed();
    uint8_t row = cursor_row();
    if (row < g_vdu.window_bottom)
        set_cursor(cursor_column(), uint8_t(row + 1));
    else
        scroll_window_up();
}

void cursor_up() {
    if (g_vdu.pending_scroll) scroll_window_up();
    uint8_t row = cursor_row();
    if (row > g_vdu.window_top)
        set_cursor(cursor_column(), uint8_t(row - 1));
    else
        scroll_window_down();
}

void carriage_return() {
    if (echo_on()) to_printer(13);
    // The line end replaces a wrap owed by the last cell. newline sends 13 before 10, so line_feed
    // then finds no owed scroll and the window moves up one row, not two.
    g_vdu.pending_scroll = 0;
    set_cursor(g_vdu.window_left, cursor_row());
}

void delete_char() {
    if (g_vdu.pending_scroll) {
        bios::write_char(' ');
        g_vdu.pending_scroll = 0;
        return;
    }
    uint8_t col = cursor_column(), row = cursor_row();
    // At the window's top left cell the cursor stays and that cell is blanked: unlike cursor_left,
    // this does not scroll.
    if (col > g_vdu.window_left)
        set_cursor(uint8_t(col - 1), row);
    else if (row > g_vdu.window_top)
        set_cursor(g_vdu.window_right, uint8_t(row - 1));
    bios::write_char(' ');
}

// VDU 12 and CLS both come here but treat pending_scroll differently, so it is not touched. A BIOS
// scroll by 0 lines blanks the whole window.
void clear_window() {
    if (echo_on()) to_printer(12);
    if (mode8::active())  // the window's bytes take the graphics background
        mode8::fill_window(g_vdu.window_top, g_vdu.window_left, g_vdu.window_bottom, g_vdu.window_right,
                           graphics_background());
    else
        bios::scroll_up(0, graphics_screen() ? 0 : g_vdu.attribute, g_vdu.window_top, g_vdu.window_left,
                        g_vdu.window_bottom, g_vdu.window_right);
    set_cursor(g_vdu.window_left, g_vdu.window_top);
}

void default_windows() {
    bios::TextGeometry g = bios::geometry();
    g_vdu.window_left = 0;
    g_vdu.window_top = 0;
    g_vdu.window_right = uint8_t(g.columns - 1);
    g_vdu.window_bottom = uint8_t(g.rows - 1);
    set_cursor(0, 0);
}

// Low byte first, signed: 0 and 2 give 512, 255 and 255 give -1.
int16_t word_at(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

void complete_sequence() {
    uint8_t* p = g_vdu.params;
    switch (g_vdu.pending_code) {
        case 17: text_colour(p[0]); break;
        case 18: graphics_colour(p[0], p[1]); break;
        // Five bytes are collected for this code and two used; the other three are taken so that
        // they do not act as codes of their own.
        case 19: set_palette(p[0], p[1]); break;
        case 22: select_mode(p[0]); break;
        case 23: define_character(p); break;
        case 24: graphics_window(p); break;
        case 25:
        case 28:
            g_vdu.window_left = p[0];
            g_vdu.window_bottom = p[1];
            g_vdu.window_right = p[2];
            g_vdu.window_top = p[3];
            set_cursor(g_vdu.window_left, g_vdu.window_top);
            break;
        case 29: graphics_origin(word_at(p), word_at(p + 2)); break;
        case 31: move_cursor_in_window(p[0], p[1]); break;
        default: break;
    }
}

// VDU 5 mode: the cursor codes move the graphics cursor.
bool graphics_cursor(uint8_t ch) {
    if (!g_vdu.vdu5) return false;
    switch (ch) {
        case 13:
            if (echo_on()) to_printer(13);
            [[fallthrough]];
        case 8:
        case 9:
        case 10:
        case 11:
        case 127: graphics_cursor_code(ch); return true;
        default: return false;
    }
}

void printable(uint8_t ch);

void control_code(uint8_t ch) {
    // Editions with the screen disable act on codes 6, 14, 15, 20 and 21. In the others 6, 14 and
    // 15 are shown as characters, and 20 and 21 do nothing.
    const bool full = editions::current().has_screen_disable;
    if (graphics_cursor(ch)) return;
    switch (ch) {
        case 0:
            if (!full) g_vdu.vdu5 = false;
            break;
        case 1: g_vdu.flags |= kVduPrinterOnly; break;
        case 2: g_vdu.flags |= kVduPrinterEcho; break;
        case 3:
            g_vdu.flags &= uint8_t(~kVduPrinterEcho);
            platform::printer::flush();  // what was printed reaches the printer now
            break;
        case 4: g_vdu.vdu5 = false; break;
        case 5: g_vdu.vdu5 = true; break;
        case 6:
            if (full)
                g_vdu.flags &= uint8_t(~kVduScreenOff);
            else
                printable(6);
            break;
        case 7: platform::host().bell(); break;
        case 8: cursor_left(); break;
        case 9: cursor_right(); break;
        case 10: line_feed(); break;
        case 11: cursor_up(); break;
        case 12:
            clear_window();
            g_vdu.pending_scroll = 0;
            break;
        case 13: carriage_return(); break;
        case 14:
        case 15:
            if (!full) {
                printable(ch);
            } else if (ch == 14) {
                g_vdu.paged = true;
                g_vdu.page_lines = 0;
            } else {
                g_vdu.paged = false;
            }
            break;
        case 16: clear_graphics(); break;
        case 20:
            if (full) restore_default_palette();
            break;
        case 21:
            if (full) g_vdu.flags |= kVduScreenOff;
            break;
        case 26:
            default_windows();
            reset_graphics_window();
            break;
        case 27: break;
        case 30: set_cursor(g_vdu.window_left, g_vdu.window_top); break;
        case 127: delete_char(); break;
        default:
            // Opens a sequence: after 31 the next two bytes go into params, whatever their values,
            // and then complete_sequence runs.
            if (ch < 32 && kParamCount[ch]) {
                g_vdu.pending_code = ch;
                g_vdu.param_count = 0;
            }
            break;
    }
}

void printable(uint8_t ch) {
    if (echo_on() && !(ch == kCopyMarker && (g_vdu.flags & kVduCopyMode))) to_printer(ch);
    if (g_vdu.vdu5) {
        // Without a graphics screen every character lands on the same cell.
        if (!graphics_text(ch)) bios::write_char_attr(ch, g_vdu.attribute);
        platform::host().shown_char(ch);
        return;
    }
    bios::write_char_attr(ch, g_vdu.attribute);
    platform::host().shown_char(ch);
    uint8_t col = cursor_column(), row = cursor_row();
    if (col + 1 <= g_vdu.window_right) {
        set_cursor(uint8_t(col + 1), row);
    } else if (ch == kCopyMarker && (g_vdu.flags & kVduCopyMode)) {
        // In copy mode the marker does not wrap: the cursor stands one column past the window's
        // edge, 80 for a right edge of 79.
        set_cursor(uint8_t(g_vdu.window_right + 1), row);
    } else {
        count_page_line();
        if (row + 1 <= g_vdu.window_bottom) {
            set_cursor(g_vdu.window_left, uint8_t(row + 1));
        } else {
            // A character in the window's last cell does not scroll at once: the cursor stays on
            // it and the scroll is owed until the next character. Text that exactly fills the
            // window therefore stays whole.
            set_cursor(g_vdu.window_right, g_vdu.window_bottom);
            g_vdu.pending_scroll = 1;
        }
    }
}

// Codes still acted upon while the screen is disabled.
bool acts_while_disabled(uint8_t ch) {
    // Code 6 has to be among these, or the screen could not be turned on again from a VDU list.
    // The cursor moves 8 to 11, the clear, the carriage return and the paged mode codes are left
    // out.
    return ch <= 7 || (ch >= 16 && ch <= 21) || ch == 23 || ch == 24 || (ch >= 26 && ch <= 29);
}

// Statements.
using core::g_text;

int statement_vdu(uint16_t position) {
    const uint8_t* p = g_text + position;
    for (;;) {
        int32_t v = values::evaluate_int32(p);
        vdu_write(uint8_t(v));
        // VDU 29,640;512; sends 29, 128, 2, 0, 2: a value before a semicolon goes out low byte
        // first.
        if (*p == 0x4B) {  // ";": a 16-bit value
            vdu_write(uint8_t(v >> 8));
            ++p;
        } else if (*p == 0x3C) {
            ++p;
        }
        // Tested after the separator, so a list may end in a comma or semicolon without another
        // value being asked for.
        if (*p == 0x4A || *p == 0x0D || *p == program::tokens::kElse) break;
    }
    return int(p - g_text);
}

int statement_colour(uint16_t position) {
    const uint8_t* p = g_text + position;
    text_colour(uint8_t(values::evaluate_int32(p)));
    return int(p - g_text);
}

int statement_cls(uint16_t position) {
    // CLS keeps an owed wrap, VDU 12 drops it. In a window of more than one cell the cursor is
    // then no longer in the last one, so the next character makes vdu_write drop the wrap without
    // a scroll.
    uint8_t pending = g_vdu.pending_scroll;
    clear_window();
    g_vdu.pending_scroll = pending;
    return position;
}

int statement_width(uint16_t position) {
    const uint8_t* p = g_text + position;
    // The low 8 bits are kept, so WIDTH 256 acts as WIDTH 0: no limit.
    g_vdu.width = uint8_t(values::evaluate_int32(p));
    return int(p - g_text);
}

values::ValueType function_count(const uint8_t*&, values::ValueType wanted) {
    return values::deliver_integer(g_vdu.count, wanted);
}

}  // namespace

// Colour numbers as programs give them (bit 0 red) to the PC's (bit 0 blue).
const uint8_t kColourMap[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// A foreground number keeps the background and sets bright and blink anew; a background number
// keeps all the other bits. From attribute 7, 25 (16 + 8 + 1) gives 0x8C and 132 (128 + 4) gives
// 0x17. 145 (128 + 16 + 1) leaves the attribute alone and sets the border to 4.
void text_colour(uint8_t n) {
    if (n < 128) {
        uint8_t a = uint8_t((g_vdu.attribute & 0x70) | kColourMap[n & 7]);
        if (n & 16) a |= 8;
        if (n & 8) a |= 0x80;
        g_vdu.attribute = a;
    } else if (n & 16) {
        set_border_colour(kColourMap[n & 15]);
    } else {
        g_vdu.attribute = uint8_t((g_vdu.attribute & 0x8F) | kColourMap[n & 7] << 4);
    }
}

void reset() {
    g_vdu = VduState{};
    g_redirect = -1;
    reset_modes();
}

void vdu_write(uint8_t ch) {
    // Comes first because a byte inside a sequence is data: VDU 31,13,10 places the cursor at
    // column 13, row 10 and performs no carriage return.
    if (g_vdu.pending_code) {
        if (g_vdu.pending_code < 17 || g_vdu.pending_code > 31) {
            // Cleared before the error is raised, or the next byte would raise it again.
            g_vdu.pending_code = 0;
            core::raise_error(core::kErrInterpreter, 'N');
        }
        g_vdu.params[g_vdu.param_count++] = ch;
        if (g_vdu.param_count >= kParamCount[g_vdu.pending_code]) {
            complete_sequence();
            g_vdu.pending_code = 0;
        }
        return;
    }
    const bool disabled = g_vdu.flags & kVduScreenOff;
    // Code 127 counts as a character here. In the 80 by 25 window with a wrap owed, the scroll
    // takes the last character to row 23 and the cursor goes to column 0 of row 24; delete_char
    // then steps back to column 79 of row 23 and blanks it.
    if (g_vdu.pending_scroll && ch >= 32 && !disabled) {
        // If the cursor has been moved since, by VDU 31 say, the wrap lapses: the text no longer
        // goes on from the last cell.
        if (cursor_column() == g_vdu.window_right && cursor_row() == g_vdu.window_bottom) {
            scroll_window_up();
            set_cursor(g_vdu.window_left, g_vdu.window_bottom);
        }
        g_vdu.pending_scroll = 0;
    }
    // The printer gets its byte first. With the screen on, a byte after VDU 1 ends here; with it
    // disabled, just the codes that still act go on.
    if (g_vdu.flags & (kVduPrinterOnly | kVduScreenOff)) {
        if (g_vdu.flags & (kVduPrinterEcho | kVduPrinterOnly)) {
            to_printer(ch);
            g_vdu.flags &= uint8_t(~kVduPrinterOnly);
        }
        if (!disabled) return;
        if (ch >= 32 || !acts_while_disabled(ch)) return;
    }
    if (ch < 32 || ch == 127)
        control_code(ch);
    else
        printable(ch);
}

void print_char(uint8_t ch) {
    if (g_redirect >= 0) {
        platform::dos::Result r = platform::dos::write(uint16_t(g_redirect), &ch, 1);
        // DOS reports a full disk as a successful write of fewer bytes, so the count is tested
        // too.
        if (!r.ok() || r.value != 1) {
            g_redirect = -1;  // the file's owner closes it as the error unwinds
            core::raise_error(core::kErrDiscFull);
        }
        return;
    }
    vdu_write(ch);
    // Control codes sent through this entry count too, while bytes given to vdu_write directly do
    // not. The count has 8 bits, so 255 is followed by 0.
    ++g_vdu.count;
    if (g_vdu.width && g_vdu.count >= g_vdu.width) newline();
}

namespace {

// How many of the characters at `text` print_char would only put in the
// cells after the cursor, moving it along its row: plain characters, with
// no sequence or scroll pending, no printer, the screen on, text at the text
// cursor, and neither the window's edge nor the WIDTH reached. Those are
// written at once.
int plain_run(const uint8_t* text, int length) {
    if (g_redirect >= 0 || g_vdu.pending_code || g_vdu.pending_scroll || g_vdu.vdu5 ||
        (g_vdu.flags & (kVduPrinterOnly | kVduScreenOff | kVduPrinterEcho)))
        return 0;
    const uint8_t col = cursor_column(), row = cursor_row();
    // From column 70 with right edge 79 this gives 9: columns 70 to 78. The last column is left to
    // print_char, which handles the wrap.
    int room = g_vdu.window_right - col;  // the character at the edge wraps
    if (g_vdu.width) {
        // One short of the limit: with WIDTH 20 and COUNT 15, 4 characters bring it to 19, and the
        // twentieth goes through print_char and so starts the new line.
        const int to_width = int(g_vdu.width) - int(g_vdu.count) - 1;
        if (to_width < room) room = to_width;
    }
    int n = 0;
    while (n < length && n < room && text[n] >= 32 && text[n] < 127 && text[n] != kCopyMarker) ++n;
    if (n == 0) return 0;
    bios::write_chars_attr(text, n, g_vdu.attribute);
    for (int i = 0; i < n; ++i) platform::host().shown_char(text[i]);
    set_cursor(uint8_t(col + n), row);
    g_vdu.count = uint8_t(g_vdu.count + n);
    return n;
}

}  // namespace

void print_text(const char* text) { print_text(text, int(std::strlen(text))); }

void print_text(const char* text, int length) {
    const uint8_t* chars = reinterpret_cast<const uint8_t*>(text);
    for (int i = 0; i < length;) {
        const int n = plain_run(chars + i, length - i);
        if (n) {
            i += n;
        } else {
            print_char(chars[i++]);
        }
    }
}

void newline() {
    g_vdu.count = 0;
    if (g_redirect >= 0) {  // the text form of SAVE: lines end with CR LF in the file
        print_char(13);
        print_char(10);
        return;
    }
    if (!editions::current().has_screen_disable) {
        // The early edition moves the cursor itself, past the VDU entry: an
        // open sequence or VDU 1 does not take the line end. It never pauses.
        if (echo_on()) {
            to_printer(13);
            to_printer(10);
        }
        if (g_vdu.vdu5) {
            graphics_cursor_code(13);
            graphics_cursor_code(10);
            return;
        }
        g_vdu.pending_scroll = 0;
        platform::host().shown_line_feed();
        const uint8_t row = cursor_row();
        if (row < g_vdu.window_bottom) {
            set_cursor(g_vdu.window_left, uint8_t(row + 1));
        } else {
            scroll_window_up();
            set_cursor(g_vdu.window_left, row);
        }
        return;
    }
    // Before the line end, so that a pause comes while the cursor is still on the page's last
    // line.
    count_page_line();
    vdu_write(13);
    vdu_write(10);
}

void move_cursor_in_window(uint8_t x, uint8_t y) {
    // Summed as int: left edge 10 plus x 250 is 260 and is refused, where 8 bits would give column
    // 4.
    int col = g_vdu.window_left + x, row = g_vdu.window_top + y;
    if (col <= g_vdu.window_right && row <= g_vdu.window_bottom) set_cursor(uint8_t(col), uint8_t(row));
}

void redirect_output(uint16_t dos_handle) { g_redirect = dos_handle; }

void redirection_off() { g_redirect = -1; }

// Parameters already stored may stay: the next sequence starts its count from 0.
void cancel_pending() { g_vdu.pending_code = 0; }

uint8_t cursor_column() { return bios::cursor_column(); }
uint8_t cursor_row() { return bios::cursor_row(); }

void install_vdu_statements() {
    namespace tok = program::tokens;
    core::install_statement(tok::kVdu, statement_vdu);
    core::install_statement(tok::kColour, statement_colour);
    core::install_statement(tok::kCls, statement_cls);
    core::install_statement(tok::kWidth, statement_width);
    values::install_numeric_function(tok::kCount, function_count);
}

}  // namespace screen
