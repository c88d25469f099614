// Screen modes. The graphics adapters come with their own drivers; what is
// here keeps the text screen consistent until then.
#include "screen/modes.hpp"

#include "screen/mode_table.hpp"

namespace screen {

CurrentMode g_mode;

void select_mode(uint8_t) {}
void set_palette(uint8_t, uint8_t) {}
void restore_default_palette() {}
void define_character(const uint8_t*) {}
void set_border_colour(uint8_t) {}

}  // namespace screen
