// The pixel layer: the current mode's video memory as a surface, pens, and
// pixels and spans written with the GCOL rules (see drawing.hpp).
#include <cstring>

#include "editions/edition.hpp"
#include "platform/memory.hpp"
#include "platform/vga_planes.hpp"
#include "screen/drawing.hpp"
#include "screen/mode_table.hpp"

namespace screen {

namespace {

using platform::vga::g_planes;

// The GCOL rules on the bits of `mask` in one byte.
inline uint8_t combine(uint8_t byte, uint8_t mask, uint8_t pattern, uint8_t action) {
    switch (action) {
        case 0: return uint8_t((byte & ~mask) | (pattern & mask));
        case 1: return uint8_t(byte | (pattern & mask));
        case 2: return uint8_t(byte & (pattern | ~mask));
        default: return uint8_t(byte ^ (pattern & mask));
    }
}

// A run of bytes with the same mask and pattern.
inline void combine_run(uint8_t* p, int n, uint8_t mask, uint8_t pattern, uint8_t action) {
    if (n <= 0) return;
    if (mask == 0xFF && action == 0) {
        std::memset(p, pattern, size_t(n));
        return;
    }
    for (int i = 0; i < n; ++i) p[i] = combine(p[i], mask, pattern, action);
}

}  // namespace

bool early_edition() { return editions::current().early_modes; }

Surface current_surface() {
    Surface s;
    const ModeRow& r = g_mode.row;
    const uint8_t n = g_mode.number;
    if (r.y_scale == 0 || r.pixel_rows == 0 || r.bits_per_pixel == 0 || r.largest_colour == 255)
        return s;
    if (early_edition() && n != 0 && n != 1 && n != 8) return s;
    if (r.segment == 0xA000 && r.bits_per_pixel != 1) return s;
    if (r.banks != 1 && r.banks != 2 && r.banks != 4) return s;
    s.kind = r.segment == 0xA000 ? Surface::kPlanar : Surface::kPacked;
    s.bits_per_pixel = r.bits_per_pixel;
    s.largest_colour = r.largest_colour;
    s.bank_mask = uint8_t(r.banks - 1);
    s.bank_shift = uint8_t(r.banks == 4 ? 2 : r.banks == 2 ? 1 : 0);
    s.bottom_row_offset = r.bottom_row_offset;
    s.bank_size = r.bank_size;
    s.bytes_per_row = r.bytes_per_row;
    s.largest_x = r.largest_x;
    s.rows = r.pixel_rows;
    // A geometry whose rows would leave the segment (or plane) is not drawn on.
    const int32_t lowest = s.bottom_row_offset - s.bank_mask * s.bank_size - ((s.rows - 1) >> s.bank_shift) * s.bytes_per_row;
    if (lowest < 0 || s.bottom_row_offset + s.bytes_per_row > 0x10000 ||
        (s.largest_x + 1) * s.bits_per_pixel > s.bytes_per_row * 8)
        return Surface{};
    if (s.kind == Surface::kPacked) s.memory = platform::block_ptr(r.segment);
    // The graphics window always lies on the screen (MODE, VDU 24 and 26 see
    // to it); should a mode's record change under it, it is cut back here, so
    // that no window can lead a pixel outside video memory.
    GraphicsState& g = g_graphics;
    if (g.right > s.largest_x) g.right = int16_t(s.largest_x);
    if (g.top >= s.rows) g.top = int16_t(s.rows - 1);
    if (g.left < 0) g.left = 0;
    if (g.bottom < 0) g.bottom = 0;
    return s;
}

Pen make_pen(const Surface& s, uint8_t colour, uint8_t action) {
    Pen pen{uint8_t(action & 3), {0, 0, 0, 0}};
    if (s.kind == Surface::kPlanar) {
        for (int k = 0; k < 4; ++k) pen.pattern[k] = (colour >> k & 1) ? 0xFF : 0x00;
    } else if (s.bits_per_pixel == 2) {
        pen.pattern[0] = uint8_t((colour & 3) * 0x55);
    } else {
        pen.pattern[0] = (colour & 1) ? 0xFF : 0x00;
    }
    return pen;
}

void put_pixel(const Surface& s, int x, int y, const Pen& pen) {
    const int bit = x * s.bits_per_pixel;
    const uint32_t at = (s.row_offset(y) + uint32_t(bit >> 3)) & 0xFFFF;
    const uint8_t mask = uint8_t(((1u << s.bits_per_pixel) - 1) << (8 - s.bits_per_pixel - (bit & 7)));
    if (s.kind == Surface::kPlanar) {
        for (int k = 0; k < 4; ++k)
            g_planes[k][at] = combine(g_planes[k][at], mask, pen.pattern[k], pen.action);
    } else {
        s.memory[at] = combine(s.memory[at], mask, pen.pattern[0], pen.action);
    }
}

void put_span(const Surface& s, int y, int x1, int x2, const Pen& pen) {
    const int first_bit = x1 * s.bits_per_pixel;
    const int end_bit = (x2 + 1) * s.bits_per_pixel;  // one past the last bit
    const uint32_t row = s.row_offset(y);
    const int first = first_bit >> 3, last = (end_bit - 1) >> 3;
    const uint8_t head = uint8_t(0xFF >> (first_bit & 7));
    const uint8_t tail = uint8_t(0xFF << ((8 - (end_bit & 7)) & 7));
    // A row never crosses the end of its segment or plane: the offsets of a
    // row lie below 0x10000, so one pointer serves the whole span.
    const uint32_t at = (row + uint32_t(first)) & 0xFFFF;
    auto one = [&](uint8_t* p, uint8_t pattern) {
        if (first == last) {
            *p = combine(*p, uint8_t(head & tail), pattern, pen.action);
            return;
        }
        *p = combine(*p, head, pattern, pen.action);
        combine_run(p + 1, last - first - 1, 0xFF, pattern, pen.action);
        p[last - first] = combine(p[last - first], tail, pattern, pen.action);
    };
    if (s.kind == Surface::kPlanar) {
        for (int k = 0; k < 4; ++k) one(&g_planes[k][at], pen.pattern[k]);
    } else {
        one(s.memory + at, pen.pattern[0]);
    }
}

uint8_t pixel_colour(const Surface& s, int x, int y) {
    const int bit = x * s.bits_per_pixel;
    const uint32_t at = (s.row_offset(y) + uint32_t(bit >> 3)) & 0xFFFF;
    const int shift = 8 - s.bits_per_pixel - (bit & 7);
    if (s.kind == Surface::kPlanar) {
        uint8_t c = 0;
        for (int k = 3; k >= 0; --k) c = uint8_t(c << 1 | (g_planes[k][at] >> shift & 1));
        return c;
    }
    return uint8_t(s.memory[at] >> shift & ((1u << s.bits_per_pixel) - 1));
}

}  // namespace screen
