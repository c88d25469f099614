// Graphics drawing as the VDU driver and the statements reach it: PLOT (and
// MOVE and DRAW), GCOL, CLG, POINT(, the graphics window and origin, VDU 5
// text and cursor moves in VDU 5 mode.
#pragma once

#include <cstdint>

namespace screen {

void clear_graphics();                                       // VDU 16, CLG
void graphics_colour(uint8_t action, uint8_t colour);        // VDU 18, GCOL
void graphics_window(const uint8_t* eight_bytes);            // VDU 24
void reset_graphics_window();                                // VDU 26: the whole screen
void graphics_origin(int16_t x, int16_t y);                  // VDU 29
// A character in VDU 5 mode, drawn at the graphics cursor; false (nothing
// done) in a mode that is not drawn on, where it goes to the text cursor.
bool graphics_text(uint8_t ch);
void graphics_cursor_code(uint8_t code);                     // 8, 9, 10, 11, 13, 127 in VDU 5 mode
// PLOT k, x, y (MOVE is PLOT 4, DRAW is PLOT 5).
void plot(uint8_t code, int16_t x, int16_t y);
// POINT(x, y): the colour number, or -1 off the screen or without graphics.
int32_t point(int16_t x, int16_t y);
// The graphics background colour (GCOL with n of 128 or more), which fills
// the lines that scrolling brings in in the graphics modes.
uint8_t graphics_background();
// MODE's reset of the graphics state (origin, window, point history,
// colours and action) for the mode now in g_mode.
void reset_graphics_for_mode();

// PLOT, MOVE, DRAW, GCOL, CLG and POINT(.
void install_graphics_statements();

}  // namespace screen
