// Graphics drawing as the VDU driver reaches it: VDU 5 text, CLG, GCOL, the
// graphics window and origin, and cursor moves in VDU 5 mode.
#pragma once

#include <cstdint>

namespace screen {

void clear_graphics();                                       // VDU 16, CLG
void graphics_colour(uint8_t action, uint8_t colour);        // VDU 18, GCOL
void graphics_window(const uint8_t* eight_bytes);            // VDU 24
void graphics_origin(int16_t x, int16_t y);                  // VDU 29
void graphics_text(uint8_t ch);                              // a character in VDU 5 mode
void graphics_cursor_code(uint8_t code);                     // 8, 9, 10, 11, 13, 127 in VDU 5 mode
// The graphics background colour (GCOL's), which fills the lines that
// scrolling brings in in the graphics modes.
uint8_t graphics_background();
// MODE's reset of the graphics state (origin, window, point history,
// colours and action) for the mode now in g_mode.
void reset_graphics_for_mode();

}  // namespace screen
