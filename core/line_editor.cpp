// The line editor: typed keys, Backspace, Ctrl-U, printer echo switches, page
// mode switches, and copy editing with the cursor keys and Insert.
#include "core/line_editor.hpp"

#include "core/errors.hpp"
#include "core/keyboard_input.hpp"
#include "platform/bios_video.hpp"
#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"
#include "screen/vdu.hpp"

namespace core {
namespace {

namespace bios = platform::bios;
using screen::g_vdu;

// Written at the input position during copy editing, so the user sees where typed characters will
// land while the cursor is elsewhere.
constexpr uint8_t kCopyMarker = 0xDB;

// While active, the screen cursor is the copy cursor and the fields below hold the input position;
// while inactive, the two are one and the fields are stale.
struct CopyState {
    bool active = false;
    uint8_t input_col = 0, input_row = 0;  // where typed characters go
};

// Runs `action` with the cursor at the input position, then records where
// it left the input position and puts the screen cursor back.
template <typename F>
void at_input(CopyState& copy, F action) {
    uint8_t col = bios::cursor_column(), row = bios::cursor_row();
    // set_cursor_pos takes the row first, then the column.
    bios::set_cursor_pos(copy.input_row, copy.input_col);
    action();
    copy.input_col = bios::cursor_column();
    copy.input_row = bios::cursor_row();
    bios::set_cursor_pos(row, col);
}

void put_marker() {
    // The marker is written without moving the input position.
    uint8_t col = bios::cursor_column(), row = bios::cursor_row();
    screen::vdu_write(kCopyMarker);
    // Restoring the cursor means at_input(copy, put_marker) records the same input position it
    // started from.
    bios::set_cursor_pos(row, col);
}

void erase_marker() { bios::write_char(' '); }

void start_copy(CopyState& copy) {
    // Only the first cursor key records the input position; a later one would overwrite it with
    // the copy cursor's place.
    if (copy.active) return;
    copy.active = true;
    g_vdu.flags |= screen::kVduCopyMode;
    copy.input_col = bios::cursor_column();
    copy.input_row = bios::cursor_row();
    put_marker();
}

void end_copy(CopyState& copy) {
    if (!copy.active) return;
    // The cursor must be back at the input position first, as erase_marker blanks the cell under
    // the cursor.
    bios::set_cursor_pos(copy.input_row, copy.input_col);
    erase_marker();
    copy.active = false;
    g_vdu.flags &= uint8_t(~screen::kVduCopyMode);
}

// One step of the copy cursor inside the text window, wrapping round.
void move_copy_cursor(uint8_t scan) {
    int col = bios::cursor_column(), row = bios::cursor_row();
    switch (scan) {
        case platform::keyboard::kScanLeft:
            // Left wraps within its row, while Right at the edge also steps a row: in a window of
            // columns 0 to 79 and rows 0 to 24, Left from column 0 of row 5 gives column 79 of row
            // 5, and Right from column 79 of row 24 gives column 0 of row 0.
            col = col > g_vdu.window_left ? col - 1 : g_vdu.window_right;
            break;
        case platform::keyboard::kScanRight:
            if (col < g_vdu.window_right) {
                ++col;
            } else {
                col = g_vdu.window_left;
                row = row < g_vdu.window_bottom ? row + 1 : g_vdu.window_top;
            }
            break;
        case platform::keyboard::kScanUp:
            row = row > g_vdu.window_top ? row - 1 : g_vdu.window_bottom;
            break;
        case platform::keyboard::kScanDown:
            row = row < g_vdu.window_bottom ? row + 1 : g_vdu.window_top;
            break;
        default: break;
    }
    bios::set_cursor_pos(uint8_t(row), uint8_t(col));
}

void echo(CopyState& copy, uint8_t ch) {
    if (!copy.active) {
        screen::vdu_write(ch);
        return;
    }
    // The character overwrites the marker and moves the input position on; the second call draws
    // the marker there.
    at_input(copy, [ch] { screen::vdu_write(ch); });
    at_input(copy, put_marker);
}

void rub_out(CopyState& copy) {
    if (!copy.active) {
        screen::vdu_write(127);
        return;
    }
    at_input(copy, [] {
        // The marker goes first, since the rub-out moves back a cell and would leave it behind on
        // the right.
        erase_marker();
        screen::vdu_write(127);
    });
    at_input(copy, put_marker);
}

}  // namespace

// Characters occupy buffer[1] to buffer[count], so the 256-byte buffer has room for the closing 13
// only while `maximum` is at most 254.
int read_line(int maximum, int kept) {
    uint8_t* buffer = input_buffer();
    buffer[0] = 0;
    CopyState copy;
    // Each call starts with a fresh, inactive CopyState, so the shared flag is brought into line
    // with it.
    g_vdu.flags &= uint8_t(~screen::kVduCopyMode);
    int count = kept;
    for (;;) {
        uint8_t key = wait_key();
        if (key == 0) {
            uint8_t scan = wait_key();
            switch (scan) {
                case platform::keyboard::kScanDelete: key = 127; break;
                case platform::keyboard::kScanUp:
                case platform::keyboard::kScanDown:
                case platform::keyboard::kScanLeft:
                case platform::keyboard::kScanRight:
                    start_copy(copy);
                    move_copy_cursor(scan);
                    continue;
                case platform::keyboard::kScanInsert: {
                    // Tested before the copy cursor moves, so a full line leaves it in place.
                    if (!copy.active || count >= maximum) continue;
                    uint8_t ch = uint8_t(bios::read_char_attr());
                    // A 0 would be dropped below as a control code, so an empty cell is copied as
                    // a blank.
                    if (ch == 0) ch = ' ';
                    move_copy_cursor(platform::keyboard::kScanRight);
                    key = ch;
                    break;
                }
                default: continue;
            }
        }
        switch (key) {
            case 3: g_vdu.flags &= uint8_t(~screen::kVduPrinterEcho); continue;
            case 2: g_vdu.flags |= screen::kVduPrinterEcho; continue;
            case 27:
                if (copy.active) {
                    // Ends copying first, so that the marker is gone and later output starts from
                    // the input position.
                    end_copy(copy);
                }
                raise_error(kErrEscape);
            case 8:
            case 127:
                if (count > 0) {
                    --count;
                    rub_out(copy);
                }
                continue;
            case 21:
                // Rubs out one character at a time to keep screen and count in step; kept
                // characters go too.
                while (count > 0) {
                    --count;
                    rub_out(copy);
                }
                continue;
            case 13:
                buffer[1 + count] = 13;
                // Must precede the new line, which would otherwise start from the copy cursor's
                // row.
                end_copy(copy);
                screen::newline();
                return count;
            case 14:
            case 15: screen::vdu_write(key); continue;
            default: break;
        }
        if (key < 32) continue;
        // A full line drops the key without echo, but Backspace, Ctrl-U and Return, handled above,
        // still work.
        if (count >= maximum) continue;
        buffer[1 + count++] = key;
        echo(copy, key);
    }
}

bool drop_offered_text() {
    uint8_t first = wait_key();
    // Goes back to the front of the ring, so read_line gets it first; for an extended key this is
    // the leading 0, again ahead of its scan code.
    typeahead_put_back(first);
    if (!platform::host().keys_pasted()) return false;
    screen::newline();
    return true;
}

}  // namespace core
