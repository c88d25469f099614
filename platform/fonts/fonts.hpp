// The character shapes of the emulated machine: code page 437 in three
// heights, built from the distribution's console fonts by make_fonts.py.
//
// The BIOS takes its read-only 8 x 8 table (codes 0-127) and the 1Fh table
// (codes 128-255) from kFont8x8; the text modes are shown with kFont8x16
// (VGA, 400 lines) and kFont8x14 (the monochrome adapter's 14-line cells).
#pragma once

#include <cstdint>

namespace platform::fonts {

extern const uint8_t kFont8x8[256 * 8];
extern const uint8_t kFont8x14[256 * 14];
extern const uint8_t kFont8x16[256 * 16];

}  // namespace platform::fonts
