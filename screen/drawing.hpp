// The drawing state and the pixel layer that the points, lines, triangles,
// fills, CLG and VDU 5 text share.
//
// A Surface describes the video memory of the current mode as the drawing
// code writes it: packed pixels in the 1 MiB space (modes 0, 1 and 8: one or
// two bits a pixel, banks of interleaved scan lines) or the four planes of
// the 16-colour adapter (modes 15-19, one bit a pixel in each plane). Modes
// that are not drawn on (the text modes, mode 9, and in the early edition
// everything but 0, 1 and 8) have kind kNone.
//
// Every pixel operation here takes coordinates already clipped to the
// screen: the callers clip to the graphics window or the screen first.
#pragma once

#include <cstdint>

namespace screen {

struct GraphicsState {
    int16_t origin_x = 0, origin_y = 0;  // VDU 29
    int16_t cursor_x = 0, cursor_y = 0;  // logical graphics cursor
    int16_t px[3] = {}, py[3] = {};      // point history in pixels, newest first
    int16_t left = 0, bottom = 0, right = 0, top = -1;  // graphics window, inclusive
    uint8_t foreground = 1, action = 0, background = 0;
    uint8_t last_code = 0;      // the last PLOT code; bit 4 makes points dotted
    uint8_t dotted_toggle = 0;  // flipped before every dotted pixel
};
extern GraphicsState g_graphics;

struct Surface {
    enum Kind : uint8_t { kNone, kPacked, kPlanar };
    Kind kind = kNone;
    uint8_t bits_per_pixel = 1;
    uint8_t largest_colour = 0;
    uint8_t bank_mask = 0;   // banks - 1
    uint8_t bank_shift = 0;  // log2 banks
    int32_t bottom_row_offset = 0;
    int32_t bank_size = 0;
    int32_t bytes_per_row = 0;
    int32_t largest_x = -1, rows = 0;
    uint8_t* memory = nullptr;  // packed: the mode's segment in emulated memory

    // Offset in the segment (or plane) of the first byte of pixel row y.
    uint32_t row_offset(int y) const {
        return uint32_t(bottom_row_offset - (y & bank_mask) * bank_size - (y >> bank_shift) * bytes_per_row);
    }
    bool on_screen(int x, int y) const { return x >= 0 && x <= largest_x && y >= 0 && y < rows; }
};

// The surface of the current mode (recomputed from the current-mode record),
// with the graphics window kept on it.
Surface current_surface();
bool early_edition();

// A colour and a combining rule ready for the bytes of video memory: the
// colour's bits repeated across a byte (packed), or one byte a plane.
struct Pen {
    uint8_t action;      // 0 set, 1 OR, 2 AND, 3 exclusive-OR
    uint8_t pattern[4];  // packed: pattern[0]; planar: one a plane
};
Pen make_pen(const Surface& s, uint8_t colour, uint8_t action);

// One pixel with the pen's rule; only that pixel's bits change.
void put_pixel(const Surface& s, int x, int y, const Pen& pen);
// Pixels x1..x2 (x1 <= x2) of row y: whole bytes inside, masks at the ends.
void put_span(const Surface& s, int y, int x1, int x2, const Pen& pen);
// The colour number of a pixel.
uint8_t pixel_colour(const Surface& s, int x, int y);

// A pixel of a point, a line or VDU 5 text: clipped to the graphics window,
// then dotted when the last PLOT code has bit 4 set, then drawn.
inline void plot_point(const Surface& s, int x, int y, const Pen& pen) {
    GraphicsState& g = g_graphics;
    if (x < g.left || x > g.right || y < g.bottom || y > g.top) return;
    if (g.last_code & 0x10) {
        g.dotted_toggle ^= 1;
        if (!g.dotted_toggle) return;
    }
    put_pixel(s, x, y, pen);
}

// Line from (x1, y1) to (x0, y0), both ends included.
void draw_line(const Surface& s, int x1, int y1, int x0, int y0, const Pen& pen);
// The filled triangle of three pixel points.
void fill_triangle(const Surface& s, const int16_t* xs, const int16_t* ys, const Pen& pen);
// Flood fill from (x, y) with the foreground colour, bounded by the screen.
void flood_fill(const Surface& s, int x, int y);

}  // namespace screen
