// BIOS video services on the emulated text screen.
#include "platform/bios_video.hpp"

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

void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
    TextGeometry g = geometry();
    if (right >= g.columns) right = g.columns - 1;
    if (bottom >= g.rows) bottom = g.rows - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = uint8_t(height);
    for (int r = top; r <= bottom; ++r) {
        int from = r + lines;
        for (int c = left; c <= right; ++c) {
            uint8_t* d = cell(uint8_t(r), uint8_t(c));
            if (from <= bottom) {
                uint8_t* s = cell(uint8_t(from), uint8_t(c));
                d[0] = s[0];
                d[1] = s[1];
            } else {
                d[0] = ' ';
                d[1] = attr;
            }
        }
    }
    host().screen_changed();
}

void scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right) {
    TextGeometry g = geometry();
    if (right >= g.columns) right = g.columns - 1;
    if (bottom >= g.rows) bottom = g.rows - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = uint8_t(height);
    for (int r = bottom; r >= top; --r) {
        int from = r - lines;
        for (int c = left; c <= right; ++c) {
            uint8_t* d = cell(uint8_t(r), uint8_t(c));
            if (from >= top) {
                uint8_t* s = cell(uint8_t(from), uint8_t(c));
                d[0] = s[0];
                d[1] = s[1];
            } else {
                d[0] = ' ';
                d[1] = attr;
            }
        }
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

uint8_t cell_char(uint8_t row, uint8_t column) { return cell(row, column)[0]; }
uint8_t cell_attr(uint8_t row, uint8_t column) { return cell(row, column)[1]; }

}  // namespace platform::bios
