// Graphics drawing. The drawing itself comes with the graphics modes; in the
// text modes there is nothing to draw on.
#include "screen/graphics.hpp"

namespace screen {

void clear_graphics() {}
void graphics_colour(uint8_t, uint8_t) {}
void graphics_window(const uint8_t*) {}
void graphics_origin(int16_t, int16_t) {}
void graphics_text(uint8_t) {}
void graphics_cursor_code(uint8_t) {}
void reset_graphics_for_mode() {}
uint8_t graphics_background() { return 0; }

}  // namespace screen
