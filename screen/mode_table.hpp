// The 20 screen modes and the current-mode record that the text driver, the
// mode selection and the drawing operations all read.
//
// A mode's row says which PC video mode it selects, the size of its text
// screen and, for the graphics modes, the pixel geometry and the layout of
// video memory. Modes without graphics have zero in every graphics column;
// their x and y scales of 0 are how the drawing code recognises them.
//
// Pixel (x, y), y counted from 0 at the bottom, lies in the mode's segment at
//   bottom_row_offset - (y & (banks - 1)) * bank_size - (y / banks) * bytes_per_row
//     + (x * bits_per_pixel) / 8
// with its bits from bit 7 - ((x * bits_per_pixel) & 7) down. In the
// 16-colour modes (15-19) the four planes are addressed alike, colour bit k
// in plane k.
#pragma once

#include <cstdint>

namespace screen {

struct ModeRow {
    uint8_t bios_mode;     // 0xFF: the mode-8 adapter, not a BIOS mode
    uint8_t right_column;  // text window of the whole screen
    uint8_t bottom_row;
    uint8_t text_colour;
    uint16_t pixel_rows;       // R
    uint16_t largest_x;        // largest pixel x
    uint8_t x_scale, y_scale;  // logical units per pixel
    uint8_t largest_colour;
    uint16_t segment;
    uint16_t bank_size;
    uint8_t banks;
    uint8_t bytes_per_row;
    uint8_t bits_per_pixel;  // per plane in the 16-colour modes
    uint16_t bottom_row_offset;
};

constexpr uint8_t kOwnAdapter = 0xFF;
constexpr int kModeCount = 20;

// clang-format off
constexpr ModeRow kModeTable[kModeCount] = {
    // bios  rc  br  col   R    maxx xs ys  maxc  seg    bank   bk  bpr bpp  bottom
    {0x06, 79, 24,  1, 200, 639, 2, 5,   1, 0xB800, 0x2000, 2, 80, 1, 16112},  // 0
    {0x04, 39, 24,  3, 200, 319, 4, 5,   3, 0xB800, 0x2000, 2, 80, 2, 16112},  // 1
    {0x02, 79, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 2
    {0x03, 79, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 3
    {0x05, 39, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 4
    {0x04, 39, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 5
    {0x00, 39, 24,  1,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 6
    {0x01, 39, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 7
    {kOwnAdapter, 89, 42, 1, 344, 719, 2, 3, 1, 0xB000, 0x2000, 4, 90, 1, 32316},  // 8
    {0x13, 39, 24, 42, 200, 319, 4, 5, 255, 0xA000, 0,      1, 40, 1, 64000},  // 9
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 10
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 11
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 12
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 13
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 14
    {0x12, 79, 29,  7, 480, 639, 2, 2,  15, 0xA000, 0,      1, 80, 1, 38320},  // 15
    {0x0D, 39, 24,  7, 200, 319, 4, 5,  15, 0xA000, 0,      1, 40, 1,  7960},  // 16
    {0x0E, 79, 24,  7, 200, 639, 2, 5,  15, 0xA000, 0,      1, 80, 1, 15920},  // 17
    {0x0F, 79, 24,  1, 350, 639, 2, 3,   1, 0xA000, 0,      1, 80, 1, 27920},  // 18
    {0x10, 79, 24,  7, 350, 639, 2, 3,  15, 0xA000, 0,      1, 80, 1, 27920},  // 19
};
// The early edition's rows: other BIOS modes (0 and 1 at 640 x 200 and
// 320 x 200 grey, 6 a 40-column mode 4, 15 text, 16-19 the 16-colour modes in
// another order); its drawing is done only in modes 0, 1 and 8, and modes
// 16-19 give their BIOS modes' pixel sizes as the graphics window only.
constexpr ModeRow kEarlyModeTable[kModeCount] = {
    // bios  rc  br  col   R    maxx xs ys  maxc  seg    bank   bk  bpr bpp  bottom
    {0x06, 79, 24,  1, 200, 639, 2, 5,   1, 0xB800, 0x2000, 2, 80, 1, 16112},  // 0
    {0x05, 39, 24,  3, 200, 319, 4, 5,   3, 0xB800, 0x2000, 2, 80, 2, 16112},  // 1
    {0x02, 79, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 2
    {0x03, 79, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 3
    {0x05, 39, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 4
    {0x04, 39, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 5
    {0x04, 39, 24,  1,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 6
    {0x01, 39, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 7
    {kOwnAdapter, 89, 42, 1, 344, 719, 2, 3, 1, 0xB000, 0x2000, 4, 90, 1, 32316},  // 8
    {0x09, 39, 24, 42, 200, 319, 4, 5, 255, 0xA000, 0,      1, 40, 1, 64000},  // 9
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 10
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 11
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 12
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 13
    {0x03, 79, 24,  0,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 14
    {0x03, 79, 24,  7,   0,   0, 0, 0,   0, 0,      0,      0,  0, 0,     0},  // 15
    {0x0F, 79, 24,  7, 350, 639, 2, 3,   1, 0xA000, 0,      1, 80, 1, 27920},  // 16
    {0x10, 79, 24,  7, 350, 639, 2, 3,  15, 0xA000, 0,      1, 80, 1, 27920},  // 17
    {0x0D, 39, 24,  1, 200, 319, 4, 5,  15, 0xA000, 0,      1, 40, 1,  7960},  // 18
    {0x0E, 79, 24,  7, 200, 639, 2, 5,  15, 0xA000, 0,      1, 80, 1, 15920},  // 19
};
// clang-format on

// The current-mode record: the selected row and the values derived from it.
struct CurrentMode {
    uint8_t number = 3;
    ModeRow row = kModeTable[3];
    uint32_t bank_span = 0;      // bank_size * banks
    uint32_t bank_wrap = 0;      // bank_span - bytes_per_row
    uint8_t pixels_per_byte = 0;  // 8 / bits_per_pixel
    uint8_t pixels_per_byte_log2 = 0;
};
extern CurrentMode g_mode;

}  // namespace screen
