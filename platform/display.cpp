// The display picture, drawn from the adapter's memory and registers as its
// display side reads them.
#include "platform/display.hpp"

#include <cstddef>

#include "platform/fonts/fonts.hpp"
#include "platform/hercules.hpp"
#include "platform/memory.hpp"
#include "platform/vga.hpp"
#include "platform/video_bus.hpp"

namespace platform::display {
namespace {

// The cursor's column is the byte here and its row the byte after, as the BIOS keeps them for page
// 0.
constexpr Linear kCursor{0x450};

// Clears every pixel to 0 as well as resizing, so a caller that returns straight afterwards leaves
// a black frame.
void size(Frame& f, int w, int h) {
    f.width = w;
    f.height = h;
    f.pixels.assign(size_t(w) * size_t(h), 0);
}

// Text cells: `font` rows of 8 pixels per cell, drawn `scale_x` pixels wide
// per dot and `dots` dots wide (9: the ninth dot repeats the eighth for the
// line-drawing codes C0-DF, as the monochrome adapter draws them).
struct TextLook {
    // cell_height is also the stride from one character to the next in the font.
    int columns, rows, cell_height, dots, scale_x;
    const uint8_t* font;
    uint32_t base;
    bool mono;
};

// blink_on is the shared phase of blinking characters and cursor. A cursor_top past the cell's
// last row draws no cursor.
void render_text(Frame& f, const TextLook& t, bool blink_on, bool blink_enabled,
                 uint32_t (*colour)(uint8_t), int cursor_top, int cursor_bottom) {
    const int cw = t.dots * t.scale_x;
    size(f, t.columns * cw, t.rows * t.cell_height);
    const int cursor_col = rd8(kCursor), cursor_row = rd8(Linear{kCursor.value + 1});
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.columns; ++c) {
            const uint32_t at = t.base + uint32_t((r * t.columns + c) * 2);
            const uint8_t ch = g_ram[at], attr = g_ram[at + 1];
            // With blinking enabled, attribute bit 7 means blink and leaves eight backgrounds:
            // 0x9E is colour 14 on 1, blinking. Without it, the same byte is 14 on 9.
            uint8_t fg = attr & 15, bg = blink_enabled ? (attr >> 4) & 7 : attr >> 4;
            bool hidden = blink_enabled && (attr & 0x80) && !blink_on;
            bool underline = false;
            if (t.mono) {
                // Intensity and blink bits are masked out first, so 0x70, 0x78 and 0xF0 all count
                // as reverse video.
                const uint8_t a = attr & 0x77;
                if (a == 0x70) {
                    fg = 0;
                    bg = 7;
                } else if (a == 0) {
                    fg = bg = 0;
                } else {
                    fg = attr & 8 ? 15 : 7;
                    bg = 0;
                    underline = (attr & 7) == 1;
                }
            }
            const uint32_t fore = colour(fg), back = colour(bg);
            const bool cursor_here = blink_on && r == cursor_row && c == cursor_col;
            for (int y = 0; y < t.cell_height; ++y) {
                uint16_t bits = t.font[ch * t.cell_height + y];
                // Widens the row to nine bits: bit 8 is the leftmost dot and bit 0 the ninth,
                // which 8-dot cells never read.
                bits = uint16_t(bits << 1);
                if (t.dots == 9 && ch >= 0xC0 && ch <= 0xDF) bits |= bits >> 1 & 1;
                if (hidden) bits = 0;
                if (underline && y == t.cell_height - 1) bits = 0x1FF;
                // Comes last so that the cursor covers the glyph with a solid bar in the
                // character's foreground colour.
                if (cursor_here && y >= cursor_top && y <= cursor_bottom) bits = 0x1FF;
                uint32_t* row = &f.pixels[size_t(r * t.cell_height + y) * size_t(f.width) + size_t(c * cw)];
                for (int x = 0; x < t.dots; ++x) {
                    const bool on = bits >> (8 - x) & 1;
                    for (int s = 0; s < t.scale_x; ++s) row[x * t.scale_x + s] = on ? fore : back;
                }
            }
        }
    }
}

uint32_t vga_colour(uint8_t index) { return vga::attribute_rgb(index); }
// Three levels only: black, bright white for 15, and grey for the rest, including the
// reverse-video background 7.
uint32_t mono_colour(uint8_t index) {
    return index == 0 ? 0 : index == 15 ? 0xFFFFFF : 0xAAAAAA;
}

void render_vga(Frame& f, bool blink_on) {
    const vga::Timing& t = vga::g_timing;
    const vga::Registers& r = vga::g_regs;
    switch (t.scan) {
        case vga::Scan::kText: {
            const bool mono = t.text_base == 0xB0000;
            const int cell = t.cell_height;
            const uint8_t* font = cell == 14 ? fonts::kFont8x14 : fonts::kFont8x16;
            // Forty-column cells are drawn double width, so 40 * 8 * 2 gives the same 640 pixels
            // as 80 columns.
            TextLook look{t.columns, t.height / cell, cell, 8, t.columns <= 40 ? 2 : 1, font, t.text_base, mono};
            // Bit 5 of the cursor start register switches the cursor off; a top equal to the cell
            // height is a row the drawing loop never reaches.
            const int top = r.crtc[0x0A] & 0x20 ? cell : r.crtc[0x0A] & 0x1F;
            render_text(f, look, blink_on, r.attr[0x10] & 0x08, vga_colour, top, r.crtc[0x0B] & 0x1F);
            return;
        }
        case vga::Scan::kCga2:
        case vga::Scan::kCga4: {
            const int bpp = t.scan == vga::Scan::kCga2 ? 1 : 2;
            size(f, t.width, t.height);
            for (int y = 0; y < t.height; ++y) {
                const uint8_t* line = g_ram + 0xB8000 + (y & 1) * 0x2000 + (y >> 1) * 80;
                for (int x = 0; x < t.width; ++x) {
                    const int bit = x * bpp;
                    // The leftmost pixel sits in the highest bits. At two bits per pixel, x = 5 is
                    // bit 10: byte 1, shifted right by 4, masked with 3.
                    const uint8_t v = uint8_t(line[bit >> 3] >> (8 - bpp - (bit & 7)) & ((1 << bpp) - 1));
                    f.pixels[size_t(y) * size_t(t.width) + size_t(x)] = vga::attribute_rgb(v);
                }
            }
            return;
        }
        case vga::Scan::kPlanar: {
            size(f, t.width, t.height);
            uint32_t colours[16];
            // Looked up once per frame, since each pixel can only be one of these sixteen.
            for (uint8_t i = 0; i < 16; ++i) colours[i] = vga::attribute_rgb(i);
            const uint8_t enable = r.attr[0x12] & 15;
            const int bytes = t.width / 8;
            for (int y = 0; y < t.height; ++y) {
                for (int x = 0; x < t.width; ++x) {
                    // Offsets wrap within the 64 KiB of a plane.
                    const uint32_t at = uint32_t(y * bytes + (x >> 3)) & 0xFFFF;
                    const int s = 7 - (x & 7);
                    // Plane 0 supplies bit 0 of the colour number and plane 3 bit 3; planes not
                    // enabled then read as 0.
                    const int v = (vga::g_planes[0][at] >> s & 1) | (vga::g_planes[1][at] >> s & 1) << 1 |
                                  (vga::g_planes[2][at] >> s & 1) << 2 | (vga::g_planes[3][at] >> s & 1) << 3;
                    f.pixels[size_t(y) * size_t(t.width) + size_t(x)] = colours[v & enable];
                }
            }
            return;
        }
        case vga::Scan::kLinear256:
            size(f, 320, 200);
            // One byte per pixel, taken straight to the DAC without the attribute lookup the other
            // modes use.
            for (int i = 0; i < 320 * 200; ++i) f.pixels[size_t(i)] = vga::dac_rgb(g_ram[0xA0000 + i]);
            return;
    }
}

void render_hercules(Frame& f, bool blink_on) {
    const hercules::Registers& r = hercules::g_regs;
    if (r.mode & 0x02) {
        size(f, 720, 348);
        // The frame already has its size and is all black.
        if (!(r.mode & 0x08)) return;  // video off
        const uint32_t page = r.mode & 0x80 ? 0xB8000 : 0xB0000;
        for (int y = 0; y < 348; ++y) {
            const uint8_t* line = g_ram + page + (y & 3) * 0x2000 + (y >> 2) * 90;
            for (int x = 0; x < 720; ++x)
                f.pixels[size_t(y) * 720 + size_t(x)] = line[x >> 3] >> (7 - (x & 7)) & 1 ? 0xFFFFFF : 0;
        }
        return;
    }
    TextLook look{80, 25, 14, 9, 1, fonts::kFont8x14, 0xB0000, true};
    const int top = r.crtc[0x0A] & 0x1F, bottom = r.crtc[0x0B] & 0x1F;
    // A cursor register holding 0 falls back to rows 12 and 13, the bottom two of the 14-row cell.
    render_text(f, look, blink_on, r.mode & 0x20, mono_colour, top ? top : 12, bottom ? bottom : 13);
    // With video off the picture goes black but keeps its 720 by 350 size.
    if (!(r.mode & 0x08)) f.pixels.assign(f.pixels.size(), 0);
}

}  // namespace

// The frame is resized on every call, so its dimensions can change whenever the program switches
// mode.
void render(Frame& frame, bool blink_on) {
    if (video_bus::adapter() == video_bus::Adapter::kHercules)
        render_hercules(frame, blink_on);
    else
        render_vga(frame, blink_on);
}

// Tells the mode only: a Hercules in graphics with its video off still counts.
bool showing_graphics() {
    if (video_bus::adapter() == video_bus::Adapter::kHercules) return hercules::g_regs.mode & 0x02;
    return vga::g_timing.scan != vga::Scan::kText;
}

uint64_t generation() { return g_generation; }

}  // namespace platform::display
