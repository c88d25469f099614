// BIOS video services on the emulated display (text modes at B800).
//
// The screen lives in video memory: character and attribute pairs at
// B800:0000, row by row. The cursor position, mode and width are kept in the
// BIOS data area, as on the real machine, so programs that peek there see them.
// Every printable character written is also reported to the host.
#pragma once

#include <cstdint>

namespace platform::bios {

struct TextGeometry {
    uint8_t columns;
    uint8_t rows;
};

// Mode set (text modes 2, 3 and 7; others come with the graphics adapters):
// clears the screen and homes the cursor.
void set_mode(uint8_t mode);
uint8_t video_mode();
TextGeometry geometry();

void set_cursor_pos(uint8_t row, uint8_t column);
uint8_t cursor_row();
uint8_t cursor_column();

// Scroll the window (top, left)-(bottom, right) up or down by `lines`
// (0 clears it), filling with blanks of attribute `attr`.
void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right);
void scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);

// Write `count` copies at the cursor without moving it.
void write_char_attr(uint8_t ch, uint8_t attr, uint16_t count = 1);
// Characters with one attribute in the cells from the cursor on, as
// write_char_attr of each with the cursor one column further each time; the
// cursor itself stays.
void write_chars_attr(const uint8_t* chars, int n, uint8_t attr);
void write_char(uint8_t ch, uint16_t count = 1);
// Character (low byte) and attribute (high byte) under the cursor.
uint16_t read_char_attr();

// Teletype output: BEL, BS, CR and LF act, anything else is written and the
// cursor advances, wrapping and scrolling the whole screen.
void teletype(uint8_t ch);

// Set background/border colour (subfunction 0) or select the four-colour
// palette (subfunction 1), BIOS function 0Bh.
void set_background_palette(uint8_t subfunction, uint8_t value);

// The mode-8 adapter's emulated text cursor (its cell shown inverted):
// hidden while a drawing writes pixels, shown again afterwards.
void hide_mode8_cursor();
void show_mode8_cursor();

// Direct access to a cell, for hosts and tests.
uint8_t cell_char(uint8_t row, uint8_t column);
uint8_t cell_attr(uint8_t row, uint8_t column);

}  // namespace platform::bios
