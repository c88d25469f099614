// The video services of mode 8, on the 720 x 348 monochrome graphics
// adapter that the BIOS cannot drive: the adapter's detection, its switch to
// graphics and back to text, and the text services (cursor, scrolls,
// character writes) over its pixels, which the BIOS video services hand to
// while the mode is on.
//
// Text cells are 8 x 8 pixels, 90 columns by 43 rows: cell (row r, column
// j) holds byte j of scan lines 8r to 8r + 7, which lie at 180r + j in each
// of the four 8 KiB banks (lines 8r to 8r + 3) and at 180r + 90 + j (lines
// 8r + 4 to 8r + 7). The text cursor is its cell with all eight lines
// inverted; every service that changes the screen hides it first and shows
// it again at the end.
#pragma once

#include <cstdint>

namespace screen::mode8 {

constexpr int kColumns = 90, kRows = 43;

// Writes 0, then 3, then 1 to the configuration port, as the adapter's
// detection does: true when the adapter answers at B800 only once allowed.
bool detect();
void to_graphics();  // also installs the services
void to_text();      // also removes them
bool active();

// The cursor around drawing (PLOT, CLG): hide is undone by show.
void hide_cursor();
void show_cursor();

// 0Ch and 0Dh: a pixel at (column, row from the top) with the GCOL action
// (0 set or clear by bit 0, 1 set when 1, 2 clear when not 1, 3 invert when 1).
void write_pixel(int column, int row, uint8_t colour, uint8_t action);
uint8_t read_pixel(int column, int row);

// CLS in mode 8: every byte of the window's cells := value.
void fill_window(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t value);

// Start of the machine: not active.
void reset();

}  // namespace screen::mode8
