// Screen modes, palettes and character shapes: the VDU codes 19, 20, 22 and
// 23, the MODE statement, and the border colour of COLOUR.
#pragma once

#include <cstdint>

namespace screen {

void select_mode(uint8_t mode);                           // VDU 22, MODE
void set_palette(uint8_t logical, uint8_t physical);      // VDU 19
void restore_default_palette();                           // VDU 20
void define_character(const uint8_t* code_and_rows);      // VDU 23 (9 bytes)
void set_border_colour(uint8_t pc_colour);                // COLOUR 128+16+n
void install_mode_statement();                            // MODE

// The rows of the running edition's mode table.
const struct ModeRow* mode_table();

// Start-up: mode 3 as the current mode, the mode-8 adapter's detection
// (which chooses the display controller's ports for VDU 23).
void reset_modes();
void install_mode_statement();

// Palette registers 0-15 and the border, as VDU 20 loads them.
extern const uint8_t kDefaultPalette[17];
// VDU 19's physical colours by the program's colour number.
extern const uint8_t kPhysicalColour[16];

}  // namespace screen
