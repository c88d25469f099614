// BIOS video services on the emulated text screen.
#include "platform/bios_video.hpp"

#include <cstring>

#include "platform/host_link.hpp"
#include "platform/memory.hpp"

namespace platform::bios {
namespace {

// BIOS data area fields.
constexpr Linear kMode{0x449};
constexpr Linear kColumns{0x44A};
constexpr Linear kCursor{0x450};  // column, row of page 0
constexpr Linear kRowsMinus1{0x484};

uint8_t* cell(uint8_t row, uint8_t column) {
    return block_ptr(kTextVideoSegment, uint16_t((row * rd8(kColumns) + column) * 2));
}

}  // namespace

void set_mode(uint8_t mode) {
    wr8(kMode, mode);
    wr8(kColumns, mode <= 1 ? 40 : 80);
    wr8(kRowsMinus1, 24);
    uint8_t* p = block_ptr(kTextVideoSegment);
    for (int i = 0; i < 80 * 25; ++i) {
        p[2 * i] = ' ';
        p[2 * i + 1] = 7;
    }
    set_cursor_pos(0, 0);
    host().screen_changed();
}

uint8_t video_mode() { return rd8(kMode); }

TextGeometry geometry() { return TextGeometry{rd8(kColumns), uint8_t(rd8(kRowsMinus1) + 1)}; }

void set_cursor_pos(uint8_t row, uint8_t column) {
    wr8(kCursor, column);
    wr8(Linear{kCursor.value + 1}, row);
}

uint8_t cursor_row() { return rd8(Linear{kCursor.value + 1}); }
uint8_t cursor_column() { return rd8(kCursor); }

namespace {

// Rows of the window from `top` to `bottom` moved `lines` rows up (lines
// negative: down), the rows left behind filled with blanks in attr. Each row
// of the window is a run of cells, and a window as wide as the screen is one
// run from its top to its bottom.
void scroll(int lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    TextGeometry g = geometry();
    if (right >= g.columns) right = g.columns - 1;
    if (bottom >= g.rows) bottom = g.rows - 1;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int moved = lines < 0 ? -lines : lines;
    const int kept = moved == 0 || moved > height ? 0 : height - moved;  // rows that keep a row's text
    const size_t width = size_t(right - left + 1) * 2;
    const int first_kept = lines > 0 ? top : top + (height - kept);
    const int from = lines > 0 ? top + (height - kept) : top;
    if (left == 0 && right == g.columns - 1) {
        if (kept) std::memmove(cell(uint8_t(first_kept), 0), cell(uint8_t(from), 0), width * size_t(kept));
    } else if (lines > 0) {
        for (int r = 0; r < kept; ++r)
            std::memmove(cell(uint8_t(first_kept + r), left), cell(uint8_t(from + r), left), width);
    } else {
        for (int r = kept - 1; r >= 0; --r)
            std::memmove(cell(uint8_t(first_kept + r), left), cell(uint8_t(from + r), left), width);
    }
    const int blank_first = lines > 0 ? top + kept : top;
    for (int r = blank_first; r < blank_first + height - kept; ++r) {
        uint8_t* d = cell(uint8_t(r), left);
        for (size_t c = 0; c < width; c += 2) {
            d[c] = ' ';
            d[c + 1] = attr;
        }
    }
    host().screen_changed();
}

}  // namespace

void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
    scroll(lines, attr, top, left, bottom, right);
}

void scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right) {
    scroll(-int(lines), attr, top, left, bottom, right);
}

void write_chars_attr(const uint8_t* chars, int n, uint8_t attr) {
    TextGeometry g = geometry();
    const int pos = cursor_row() * g.columns + cursor_column();
    for (int i = 0; i < n && pos + i < g.columns * g.rows; ++i) {
        uint8_t* p = block_ptr(kTextVideoSegment, uint16_t((pos + i) * 2));
        p[0] = chars[i];
        p[1] = attr;
    }
    host().screen_changed();
}

void write_char_attr(uint8_t ch, uint8_t attr, uint16_t count) {
    TextGeometry g = geometry();
    int pos = cursor_row() * g.columns + cursor_column();
    for (int i = 0; i < count && pos < g.columns * g.rows; ++i, ++pos) {
        uint8_t* p = block_ptr(kTextVideoSegment, uint16_t(pos * 2));
        p[0] = ch;
        p[1] = attr;
    }
    host().screen_changed();
}

void write_char(uint8_t ch, uint16_t count) {
    TextGeometry g = geometry();
    int pos = cursor_row() * g.columns + cursor_column();
    for (int i = 0; i < count && pos < g.columns * g.rows; ++i, ++pos)
        block_ptr(kTextVideoSegment, uint16_t(pos * 2))[0] = ch;
    host().screen_changed();
}

uint16_t read_char_attr() {
    const uint8_t* p = cell(cursor_row(), cursor_column());
    return uint16_t(p[0] | p[1] << 8);
}

void teletype(uint8_t ch) {
    TextGeometry g = geometry();
    uint8_t row = cursor_row(), col = cursor_column();
    switch (ch) {
        case 7: return;
        case 8:
            if (col > 0) set_cursor_pos(row, uint8_t(col - 1));
            return;
        case 13: set_cursor_pos(row, 0); return;
        case 10:
            host().shown_line_feed();
            if (row + 1 < g.rows) {
                set_cursor_pos(uint8_t(row + 1), col);
            } else {
                scroll_up(1, cell(row, col)[1], 0, 0, uint8_t(g.rows - 1), uint8_t(g.columns - 1));
            }
            return;
        default: break;
    }
    cell(row, col)[0] = ch;
    host().shown_char(ch);
    host().screen_changed();
    if (++col >= g.columns) {
        col = 0;
        if (++row >= g.rows) {
            row = uint8_t(g.rows - 1);
            scroll_up(1, 7, 0, 0, row, uint8_t(g.columns - 1));
        }
    }
    set_cursor_pos(row, col);
}

// The palette and the mode-8 cursor come with the display adapters.
void set_background_palette(uint8_t, uint8_t) {}
void hide_mode8_cursor() {}
void show_mode8_cursor() {}

uint8_t cell_char(uint8_t row, uint8_t column) { return cell(row, column)[0]; }
uint8_t cell_attr(uint8_t row, uint8_t column) { return cell(row, column)[1]; }

}  // namespace platform::bios
