// The VDU driver: print entry, VDU entry, control codes, window, scrolling.
#include "screen/vdu.hpp"

#include "core/errors.hpp"
#include "platform/bios_video.hpp"
#include "platform/host_link.hpp"

namespace screen {

VduState g_vdu;

namespace {

namespace bios = platform::bios;

// Parameter bytes that follow each code 0-31.
constexpr uint8_t kParamCount[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 1, 2, 5, 0, 0, 1, 9, 8, 4, 0, 0, 4, 4, 0, 2};

void set_cursor(uint8_t col, uint8_t row) { bios::set_cursor_pos(row, col); }

void scroll_window_up() {
    bios::scroll_up(1, g_vdu.attribute | 7, g_vdu.window_top, g_vdu.window_left,
                    g_vdu.window_bottom, g_vdu.window_right);
}

void scroll_window_down() {
    bios::scroll_down(1, g_vdu.attribute | 7, g_vdu.window_top, g_vdu.window_left,
                      g_vdu.window_bottom, g_vdu.window_right);
}

void clear_window() {
    bios::scroll_up(0, g_vdu.attribute, g_vdu.window_top, g_vdu.window_left,
                    g_vdu.window_bottom, g_vdu.window_right);
    set_cursor(g_vdu.window_left, g_vdu.window_top);
}

void cursor_left() {
    uint8_t col = cursor_column(), row = cursor_row();
    if (col > g_vdu.window_left) {
        set_cursor(uint8_t(col - 1), row);
    } else if (row > g_vdu.window_top) {
        set_cursor(g_vdu.window_right, uint8_t(row - 1));
    } else {
        scroll_window_down();
    }
}

void cursor_right() {
    uint8_t col = cursor_column(), row = cursor_row();
    if (col < g_vdu.window_right) {
        set_cursor(uint8_t(col + 1), row);
    } else if (row < g_vdu.window_bottom) {
        set_cursor(g_vdu.window_left, uint8_t(row + 1));
    } else {
        scroll_window_up();
    }
}

void line_feed() {
    if (g_vdu.pending_scroll) scroll_window_up();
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

void delete_char() {
    if (g_vdu.pending_scroll) {
        bios::write_char(' ');
        g_vdu.pending_scroll = 0;
        return;
    }
    uint8_t col = cursor_column(), row = cursor_row();
    if (col > g_vdu.window_left)
        set_cursor(uint8_t(col - 1), row);
    else if (row > g_vdu.window_top)
        set_cursor(g_vdu.window_right, uint8_t(row - 1));
    bios::write_char(' ');
}

// Colour numbers as programs give them (bit 0 red) to the PC's (bit 0 blue).
constexpr uint8_t kColourMap[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

void text_colour(uint8_t n) {
    if (n < 128) {
        uint8_t a = uint8_t((g_vdu.attribute & 0x70) | kColourMap[n & 7]);
        if (n & 16) a |= 8;
        if (n & 8) a |= 0x80;
        g_vdu.attribute = a;
    } else if (!(n & 16)) {
        g_vdu.attribute = uint8_t((g_vdu.attribute & 0x8F) | kColourMap[n & 7] << 4);
    }
}

void complete_sequence() {
    uint8_t* p = g_vdu.params;
    switch (g_vdu.pending_code) {
        case 17: text_colour(p[0]); break;
        case 25:
        case 28:
            g_vdu.window_left = p[0];
            g_vdu.window_bottom = p[1];
            g_vdu.window_right = p[2];
            g_vdu.window_top = p[3];
            set_cursor(g_vdu.window_left, g_vdu.window_top);
            break;
        case 31: {
            int col = g_vdu.window_left + p[0], row = g_vdu.window_top + p[1];
            if (col <= g_vdu.window_right && row <= g_vdu.window_bottom)
                set_cursor(uint8_t(col), uint8_t(row));
            break;
        }
        default: break;  // graphics, modes and palettes come with their drivers
    }
}

void control_code(uint8_t ch) {
    switch (ch) {
        case 2: g_vdu.flags |= kVduPrinterEcho; break;
        case 3: g_vdu.flags &= uint8_t(~kVduPrinterEcho); break;
        case 1: g_vdu.flags |= kVduPrinterOnly; break;
        case 6: g_vdu.flags &= uint8_t(~kVduScreenOff); break;
        case 21: g_vdu.flags |= kVduScreenOff; break;
        case 7: break;
        case 8: cursor_left(); break;
        case 9: cursor_right(); break;
        case 10: line_feed(); break;
        case 11: cursor_up(); break;
        case 12:
            clear_window();
            g_vdu.pending_scroll = 0;
            break;
        case 13:
            g_vdu.pending_scroll = 0;
            set_cursor(g_vdu.window_left, cursor_row());
            break;
        case 14:
            g_vdu.paged = true;
            g_vdu.page_lines = 0;
            break;
        case 15: g_vdu.paged = false; break;
        case 26:
            g_vdu.window_left = 0;
            g_vdu.window_top = 0;
            g_vdu.window_right = uint8_t(bios::geometry().columns - 1);
            g_vdu.window_bottom = uint8_t(bios::geometry().rows - 1);
            set_cursor(0, 0);
            break;
        case 30: set_cursor(g_vdu.window_left, g_vdu.window_top); break;
        case 127: delete_char(); break;
        default:
            if (ch < 32 && kParamCount[ch]) {
                g_vdu.pending_code = ch;
                g_vdu.param_count = 0;
            }
            break;
    }
}

void printable(uint8_t ch) {
    if (g_vdu.pending_scroll) {
        if (cursor_column() == g_vdu.window_right && cursor_row() == g_vdu.window_bottom) {
            scroll_window_up();
            set_cursor(g_vdu.window_left, g_vdu.window_bottom);
        }
        g_vdu.pending_scroll = 0;
    }
    bios::write_char_attr(ch, g_vdu.attribute);
    platform::host().shown_char(ch);
    uint8_t col = cursor_column(), row = cursor_row();
    if (col + 1 <= g_vdu.window_right) {
        set_cursor(uint8_t(col + 1), row);
    } else if (ch == 0xDB && (g_vdu.flags & kVduCopyMode)) {
        set_cursor(uint8_t(g_vdu.window_right + 1), row);
    } else if (row + 1 <= g_vdu.window_bottom) {
        set_cursor(g_vdu.window_left, uint8_t(row + 1));
    } else {
        set_cursor(g_vdu.window_right, g_vdu.window_bottom);
        g_vdu.pending_scroll = 1;
    }
}

}  // namespace

void reset() { g_vdu = VduState{}; }

void vdu_write(uint8_t ch) {
    if (g_vdu.pending_code) {
        if (g_vdu.pending_code < 17 || g_vdu.pending_code > 31) {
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
    if (g_vdu.flags & kVduScreenOff) {
        if (ch >= 32 || !(ch <= 7 || (ch >= 16 && ch <= 21) || ch == 23 || ch == 24 ||
                          (ch >= 26 && ch <= 29)))
            return;
    }
    if (g_vdu.flags & kVduPrinterOnly) {
        g_vdu.flags &= uint8_t(~kVduPrinterOnly);
        return;
    }
    if (ch < 32 || ch == 127)
        control_code(ch);
    else
        printable(ch);
}

void print_char(uint8_t ch) {
    vdu_write(ch);
    ++g_vdu.count;
    if (g_vdu.width && g_vdu.count >= g_vdu.width) newline();
}

void print_text(const char* text) {
    while (*text) print_char(uint8_t(*text++));
}

void print_text(const char* text, int length) {
    for (int i = 0; i < length; ++i) print_char(uint8_t(text[i]));
}

void newline() {
    g_vdu.count = 0;
    vdu_write(13);
    vdu_write(10);
}

void redirection_off() {}

void cancel_pending() { g_vdu.pending_code = 0; }

uint8_t cursor_column() { return bios::cursor_column(); }
uint8_t cursor_row() { return bios::cursor_row(); }

}  // namespace screen
