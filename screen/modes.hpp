// Screen modes, palettes and character shapes: the VDU codes 19, 20, 22 and
// 23 and the MODE statement.
#pragma once

#include <cstdint>

namespace screen {

void select_mode(uint8_t mode);                           // VDU 22, MODE
void set_palette(uint8_t logical, uint8_t physical);      // VDU 19
void restore_default_palette();                           // VDU 20
void define_character(const uint8_t* code_and_rows);      // VDU 23 (9 bytes)
void set_border_colour(uint8_t pc_colour);                // COLOUR 128+16+n
void install_mode_statement();                            // MODE

}  // namespace screen
