// TEMPORARY (delete with window_text_preview.hpp): the text screen as block
// patterns, until platform::display draws it.
#include "host/window_text_preview.hpp"

#include <cstddef>

#include "platform/bios_video.hpp"

namespace host {
namespace {

// Rebuilds the whole frame from the BIOS text cells on each call. The frame is first sized from
// the current geometry, then every cell's character code and attribute become pixels through this
// palette, indexed by a four-bit colour number.
constexpr uint32_t kColours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace

void preview_text(platform::display::Frame& frame, bool blink_on) {
    namespace bios = platform::bios;
    const bios::TextGeometry g = bios::geometry();
    // 80 columns by 25 rows would give 640 x 400.
    frame.width = g.columns * 8;
    frame.height = g.rows * 16;
    frame.pixels.assign(std::size_t(frame.width) * std::size_t(frame.height), 0);
    for (int row = 0; row < g.rows; ++row) {
        for (int col = 0; col < g.columns; ++col) {
            const uint8_t ch = bios::cell_char(uint8_t(row), uint8_t(col));
            const uint8_t attr = bios::cell_attr(uint8_t(row), uint8_t(col));
            const bool blank = ch == 0 || ch == ' ' || ch == 255;
            const bool cursor =
                blink_on && row == bios::cursor_row() && col == bios::cursor_column();
            for (int y = 0; y < 16; ++y) {
                uint32_t* p = &frame.pixels[std::size_t(row * 16 + y) * std::size_t(frame.width) +
                                            std::size_t(col * 8)];
                for (int x = 0; x < 8; ++x) {
                    // The bits of the character code serve as the pattern, highest bit leftmost:
                    // 'A' (0x41) lights columns 1 and 7.
                    bool lit = !blank && y >= 3 && y <= 12 && (ch >> (7 - x)) & 1;
                    if (cursor && y >= 14) lit = true;
                    // Attribute 0x1E gives colour 14 on colour 1; the top bit is masked off.
                    p[x] = kColours[lit ? attr & 15 : attr >> 4 & 7];
                }
            }
        }
    }
}

}  // namespace host
