// BIOS video services (interrupt 10h) on the emulated display adapter.
//
// The services keep their state where the PC's BIOS keeps it, in the BIOS
// data area (mode, columns, rows, character height, cursor, CRT controller
// port, the colour adapter's mode and palette bytes), so programs that peek
// there see it. Set-mode programs the adapter through its ports and clears
// its memory. Text is written as character and attribute cells in the text
// modes (B800, or B000 for mode 7) and as character shapes in the graphics
// modes, where a scroll moves pixel rows: the 2- and 4-colour modes take the
// shapes of codes 0-127 from the 8 x 8 table in read-only memory at
// F000:FA6E and of codes 128-255 from the table interrupt vector 1Fh points
// at; the 16- and 256-colour modes take theirs from the adapter's own table
// at interrupt vector 43h (8 x 8, 8 x 14 or 8 x 16 by the mode's lines).
//
// On the machine with the monochrome graphics adapter every mode set gives
// mode 7, as the BIOS does when the equipment word says monochrome, and the
// palette services do nothing.
//
// While another implementation of the text services is installed (the
// interpreter's own for the mode-8 adapter), the text services go to it.
#pragma once

#include <cstdint>

#include "platform/memory.hpp"

namespace platform::bios {

struct TextGeometry {
    uint8_t columns;
    uint8_t rows;
};

// Where the shapes are: the fixed table of codes 0-127, and the table of
// codes 128-255 that vector 1Fh points at (installed at start).
constexpr SegOff kRomFont8x8{0xF000, 0xFA6E};
constexpr SegOff kUpperFont8x8{0x0070, 0x0000};
constexpr uint8_t kUpperFontVector = 0x1F;

// The machine's start: the fonts in read-only memory, the 1Fh table and the
// vectors 1Fh and 43h. Call after memory and ports are reset.
void reset();

// 00h: any mode number; those the adapter has not are ignored, as the BIOS
// ignores them. Bit 7 set keeps video memory.
void set_mode(uint8_t mode);
uint8_t video_mode();
TextGeometry geometry();

void set_cursor_pos(uint8_t row, uint8_t column);
uint8_t cursor_row();
uint8_t cursor_column();

// Scroll the window (top, left)-(bottom, right) up or down by `lines`
// (0 clears it), filling with blanks of attribute `attr` (in the graphics
// modes: pixels of that colour).
void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right);
void scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);

// Write `count` copies at the cursor without moving it. In the graphics
// modes the attribute is the colour, and bit 7 combines it exclusively.
void write_char_attr(uint8_t ch, uint8_t attr, uint16_t count = 1);
// Characters with one attribute in the cells from the cursor on, as
// write_char_attr of each with the cursor one column further each time; the
// cursor itself stays.
void write_chars_attr(const uint8_t* chars, int n, uint8_t attr);
// In the graphics modes the colour of the last write with a colour.
void write_char(uint8_t ch, uint16_t count = 1);
// Character (low byte) and attribute (high byte) under the cursor; in the
// graphics modes the code whose shape the cell shows (0 when none), and 0.
uint16_t read_char_attr();

// Teletype output: BEL, BS, CR and LF act, anything else is written and the
// cursor advances, wrapping and scrolling the whole screen.
void teletype(uint8_t ch);

// 0Bh: subfunction 0 sets the background and border colour (bits 0-3, PC
// colour numbers; bit 4 brightens the 4-colour mode's colours), subfunction
// 1 selects the 4-colour mode's palette (0 green, red, brown; 1 cyan,
// magenta, white).
void set_background_palette(uint8_t subfunction, uint8_t value);
// 10h/00h: palette register `index` (0-15, 0x11 the border) := value.
void set_palette_register(uint8_t index, uint8_t value);
// 10h/02h: registers 0-15 and the border from 17 bytes.
void set_all_palette_registers(const uint8_t* seventeen);

// 0Ch and 0Dh: a pixel at (column, row from the top) in the graphics modes;
// bit 7 of the colour combines exclusively.
void write_pixel(uint16_t column, uint16_t row, uint8_t colour);
uint8_t read_pixel(uint16_t column, uint16_t row);

// Direct access to a cell, for hosts and tests; in the graphics modes the
// code whose shape the cell shows (0 when none) and attribute 0.
uint8_t cell_char(uint8_t row, uint8_t column);
uint8_t cell_attr(uint8_t row, uint8_t column);
// True in the BIOS's graphics modes.
bool graphics_mode();

// Another implementation of the text services (cursor, scrolls, writes,
// read, geometry, teletype), or null for the BIOS's own.
struct TextServices {
    void (*set_cursor_pos)(uint8_t row, uint8_t column);
    uint8_t (*cursor_row)();
    uint8_t (*cursor_column)();
    TextGeometry (*geometry)();
    void (*scroll)(int lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
    void (*write)(uint8_t ch, uint16_t count);
    uint16_t (*read_char_attr)();
    // The code whose shape a cell shows (0 when none), for hosts and tests.
    uint8_t (*cell_char)(uint8_t row, uint8_t column);
};
void install_text_services(const TextServices* services);

}  // namespace platform::bios
