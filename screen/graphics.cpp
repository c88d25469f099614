// Graphics drawing: the graphics state (origin, cursor, point history,
// window, colours), logical-to-pixel conversion, PLOT and its choice of
// drawing, GCOL, CLG, POINT(, VDU 24 and 29, and text at the graphics
// cursor in VDU 5 mode; the statements PLOT, MOVE, DRAW, GCOL and CLG and
// the function POINT(.
//
// Logical coordinates are signed 16-bit values; pixels are logical / scale,
// truncated toward zero. The early edition counts 1024 units upward in every
// mode (pixel row = y * rows / 1024) and adds the origin before a relative
// move, so that its logical cursor includes the origin.
#include "screen/graphics.hpp"

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "platform/bios_video.hpp"
#include "platform/host_link.hpp"
#include "platform/memory.hpp"
#include "program/tokens.hpp"
#include "screen/drawing.hpp"
#include "screen/mode8.hpp"
#include "screen/mode_table.hpp"
#include "screen/vdu.hpp"
#include "values/evaluator.hpp"

namespace screen {

// Turns graphics requests into pixels on the current mode's surface, with the shared state in one
// record. The statement handlers evaluate their operands from the token text and pass them to
// plot, graphics_colour or clear_graphics. Plot updates the logical cursor, applies the origin,
// converts to pixels, pushes the result on the three-point history and picks a drawing from the
// code's bits. Lines and triangles therefore start from points left by earlier calls, and text at
// the graphics cursor starts from the newest one. The window is held in pixels, and the surface is
// fetched afresh for each operation.
GraphicsState g_graphics;

namespace {

namespace bios = platform::bios;

constexpr uint8_t kDottedBit = 0x10;
constexpr uint8_t kModeOwnAdapter = 8;
// The system's fixed 8 x 8 shapes of the codes 0-127 in read-only memory,
// and the interrupt vector 1Fh that points at the shapes of 128-255.
constexpr uint32_t kFixedFont = 0xFFA6E;
// Each interrupt vector takes four bytes, the offset word and then the segment word, so this one
// starts at 0x7C.
constexpr uint32_t kVector1F = 0x1F * 4;
constexpr int kEarlyHeight = 1024;

// Sums of coordinates wrap as 16-bit values instead of saturating: 32767 + 1 becomes -32768.
int16_t wrap16(int v) { return int16_t(uint16_t(v)); }

int x_scale() { return g_mode.row.x_scale; }

// A mode without pixels has scale 0; the test keeps the division from failing there.
int to_pixel_x(int logical) { return x_scale() ? logical / x_scale() : 0; }

int to_pixel_y(int logical) {
    // Multiplying before dividing keeps the precision: with 200 rows, y = 1023 gives 204600 / 1024
    // = row 199.
    if (early_edition()) return logical * int(g_mode.row.pixel_rows) / kEarlyHeight;
    return g_mode.row.y_scale ? logical / g_mode.row.y_scale : 0;
}

// The logical position of a pixel row: the early edition's rows are rounded
// up, so that converting it back gives the same row.
int16_t logical_y(int pixel) {
    if (early_edition()) {
        const int rows = g_mode.row.pixel_rows;
        if (rows == 0) return 0;
        // With 200 rows, row 1 becomes (1024 + 199) / 200 = 6, and 6 * 200 / 1024 is row 1 again;
        // rounding down to 5 would give row 0. The sign is taken off first so that negative rows
        // round away from zero in the same way.
        const int magnitude = ((pixel < 0 ? -pixel : pixel) * kEarlyHeight + rows - 1) / rows;
        return wrap16(pixel < 0 ? -magnitude : magnitude);
    }
    return wrap16(pixel * g_mode.row.y_scale);
}

// Shifts from the oldest end so that no point is overwritten before it is copied; the third-newest
// point drops out.
void push_point(int x, int y) {
    GraphicsState& g = g_graphics;
    g.px[2] = g.px[1];
    g.py[2] = g.py[1];
    g.px[1] = g.px[0];
    g.py[1] = g.py[0];
    g.px[0] = wrap16(x);
    g.py[0] = wrap16(y);
}

// Mode 8 shows its text cursor by inverting its cell: drawing hides it.
class Mode8CursorHidden {
public:
    // The mode test is kept in hidden_, so the destructor shows the cursor exactly when the
    // constructor hid it, on early returns too.
    Mode8CursorHidden() : hidden_(g_mode.number == kModeOwnAdapter) {
        if (hidden_) mode8::hide_cursor();
    }
    ~Mode8CursorHidden() {
        if (hidden_) mode8::show_cursor();
    }
    // A copy would run the destructor twice and show the cursor twice for one hiding.
    Mode8CursorHidden(const Mode8CursorHidden&) = delete;
    Mode8CursorHidden& operator=(const Mode8CursorHidden&) = delete;

private:
    bool hidden_;
};

// The 8 x 8 shape of a character, eight rows from the top.
void character_shape(uint8_t ch, uint8_t rows[8]) {
    uint32_t at;
    if (ch < 128) {
        at = kFixedFont + uint32_t(ch) * 8;
    } else {
        const uint16_t offset = platform::rd16(platform::Linear{kVector1F});
        const uint16_t segment = platform::rd16(platform::Linear{kVector1F + 2});
        if (offset == 0 && segment == 0) {  // no table installed: a blank shape
            for (int i = 0; i < 8; ++i) rows[i] = 0;
            return;
        }
        // A real-mode address is segment * 16 + offset; the table begins with code 128, so code
        // 130 is 16 bytes in.
        at = uint32_t(segment) * 16 + offset + uint32_t(ch - 128) * 8;
    }
    for (int i = 0; i < 8; ++i) rows[i] = platform::rd8(platform::Linear{at + uint32_t(i)});
}

}  // namespace

// Reads the scales, limits and text colour from g_mode, so the record of the new mode must be in
// place before this is called.
void reset_graphics_for_mode() {
    GraphicsState& g = g_graphics;
    g.origin_x = g.origin_y = 0;
    reset_graphics_window();
    g.px[0] = g.py[0] = g.px[1] = g.py[1] = 0;
    g.action = 0;
    g.background = 0;
    g.foreground = g_mode.row.text_colour;
}

void reset_graphics_window() {
    GraphicsState& g = g_graphics;
    const ModeRow& r = g_mode.row;
    g.left = g.bottom = 0;
    if (r.y_scale == 0 || r.pixel_rows == 0) {
        // A top below the bottom makes the window empty: plot_point then rejects every row and
        // clear_graphics returns at once.
        g.right = 0;
        g.top = -1;
    } else {
        g.right = int16_t(r.largest_x);
        g.top = int16_t(r.pixel_rows - 1);
    }
}

// The window and the point history are already in pixels, so a new origin affects only coordinates
// converted later.
void graphics_origin(int16_t x, int16_t y) {
    g_graphics.origin_x = x;
    g_graphics.origin_y = y;
}

uint8_t graphics_background() { return g_graphics.background; }

void graphics_colour(uint8_t a, uint8_t n) {
    GraphicsState& g = g_graphics;
    const uint8_t largest = g_mode.row.largest_colour;
    // Any action above 3 is treated as exclusive-OR, and n is then always a foreground colour,
    // even from 128 up.
    if (a > 3) {
        g.action = 3;
        g.foreground = uint8_t(n & largest);
        return;
    }
    g.action = a;
    if (n < 128) {
        // Modes up to 8 keep only the colour bits they have; higher modes look the low four bits
        // up in the map, so 17 selects the same entry as 1.
        g.foreground = g_mode.number <= 8 ? uint8_t(n & largest) : kColourMap[n & 15];
    } else if (!(n & 0x30)) {
        const uint8_t pc = kColourMap[n & 15];
        bios::set_background_palette(0, pc);
        if (g_mode.number == 1) {
            g.background = uint8_t(pc | (n & 0x70));
            bios::set_background_palette(1, 0);
        }
    } else {
        // Reached when bit 4 or 5 of n is set. Bit 5 picks the palette: 144 selects 0 and 160
        // selects 1.
        g.background = n;
        bios::set_background_palette(1, (n & 0x20) ? 1 : 0);
    }
}

void clear_graphics() {
    const Surface s = current_surface();
    if (s.kind == Surface::kNone || x_scale() == 0) return;
    const GraphicsState& g = g_graphics;
    if (g.left > g.right || g.bottom > g.top) return;
    Mode8CursorHidden hidden;
    // The pen sets colour 0 outright, whatever action GCOL last chose.
    const Pen pen = make_pen(s, 0, 0);
    for (int y = g.bottom; y <= g.top; ++y) put_span(s, y, g.left, g.right, pen);
    platform::host().screen_changed();
}

void graphics_window(const uint8_t* p) {
    const ModeRow& r = g_mode.row;
    if (r.y_scale == 0 || r.x_scale == 0) return;  // no pixels to bound
    GraphicsState& g = g_graphics;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const int16_t value = int16_t(p[2 * i] | p[2 * i + 1] << 8);
        // The four values are little-endian words in the order x, y, x, y, so odd indexes take the
        // vertical origin.
        v[i] = wrap16(value + ((i & 1) ? g.origin_y : g.origin_x));
    }
    int x1 = to_pixel_x(v[0]), y1 = to_pixel_y(v[1]);
    int x2 = to_pixel_x(v[2]), y2 = to_pixel_y(v[3]);
    if (x1 > x2) {
        const int t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        const int t = y1;
        y1 = y2;
        y2 = t;
    }
    // Limiting comes after the corners are put in order, so left <= right and bottom <= top still
    // hold. A window wholly off one side shrinks to the edge column or row.
    auto limit = [](int value, int largest) { return value < 0 ? 0 : value > largest ? largest : value; };
    g.left = int16_t(limit(x1, r.largest_x));
    g.right = int16_t(limit(x2, r.largest_x));
    g.bottom = int16_t(limit(y1, r.pixel_rows - 1));
    g.top = int16_t(limit(y2, r.pixel_rows - 1));
}

void plot(uint8_t k, int16_t x, int16_t y) {
    GraphicsState& g = g_graphics;
    // Set before any drawing because plot_point takes the dotted bit from here; it also stays in
    // force for later VDU 5 text. With the toggle at 0, the first pixel flips it to 1 and is
    // drawn, the second is skipped.
    g.last_code = k;
    g.dotted_toggle = 0;
    int lx, ly;
    if (early_edition()) {
        // The early edition's cursor includes the origin.
        if (k & 4) {
            lx = wrap16(x + g.origin_x);
            ly = wrap16(y + g.origin_y);
        } else {
            lx = wrap16(x + g.cursor_x);
            ly = wrap16(y + g.cursor_y);
        }
        g.cursor_x = int16_t(lx);
        g.cursor_y = int16_t(ly);
    } else {
        if (!(k & 4)) {
            x = wrap16(x + g.cursor_x);
            y = wrap16(y + g.cursor_y);
        }
        g.cursor_x = x;
        g.cursor_y = y;
        lx = wrap16(x + g.origin_x);
        ly = wrap16(y + g.origin_y);
    }
    // In a mode without pixels the logical cursor has still moved, but the point history stays as
    // it was.
    if (g_mode.row.y_scale == 0) return;
    Mode8CursorHidden hidden;
    // The new point must be pushed before drawing: a line runs from px[1] to px[0], and a triangle
    // uses all three. Moves are recorded too, which is how they supply corners.
    push_point(to_pixel_x(lx), to_pixel_y(ly));
    const Surface s = current_surface();
    if (s.kind == Surface::kNone) return;
    const Pen pen = make_pen(s, g.foreground, g.action);
    if (k >= 128) {
        flood_fill(s, g.px[0], g.py[0]);
    } else if (k == 69) {
        plot_point(s, g.px[0], g.py[0], pen);
    } else {
        // Drops bits 3 and 4 and forces bit 2, so the absolute and relative forms of a code meet.
        // Codes 1, 5 and 21 all give 5, a line; 81 and 85 give 0x45, a triangle. Code 69 would
        // also give 0x45, so it has to be tested earlier.
        const uint8_t kind = uint8_t((k & 0xE7) | 4);
        if (kind == 5) {
            draw_line(s, g.px[1], g.py[1], g.px[0], g.py[0], pen);
        } else if (kind >= 0x45) {
            g.last_code &= uint8_t(~kDottedBit);
            fill_triangle(s, g.px, g.py, pen);
        } else {
            return;  // a move
        }
    }
    platform::host().screen_changed();
}

int32_t point(int16_t x, int16_t y) {
    const GraphicsState& g = g_graphics;
    const int lx = wrap16(x + g.origin_x), ly = wrap16(y + g.origin_y);
    // Division truncates toward zero, so y = -1 at scale 4 would become row 0 and pass the screen
    // test; the sign is checked before converting.
    if (g_mode.row.y_scale == 0 || ly < 0) return -1;
    const Surface s = current_surface();
    const int px = to_pixel_x(lx), py = to_pixel_y(ly);
    if (s.kind == Surface::kNone || !s.on_screen(px, py)) return -1;
    return pixel_colour(s, px, py);
}

// The newest history point is the top left pixel of the character cell. False means that nothing
// was drawn and the position is unchanged.
bool graphics_text(uint8_t ch) {
    const Surface s = current_surface();
    if (s.kind == Surface::kNone) return false;
    GraphicsState& g = g_graphics;
    int x = g.px[0], y = g.py[0];
    // A position above or below the window restarts at its top left corner.
    if (y > g.top || y < g.bottom) {
        x = g.left;
        y = g.top;
    }
    // Past the right edge the text goes down one 8-pixel line, and back to the top when that falls
    // below the window.
    if (x > g.right) {
        x = g.left;
        y -= 8;
        if (y < g.bottom) y = g.top;
    }
    if (x < g.left) x = g.left;
    uint8_t rows[8];
    character_shape(ch, rows);
    const Pen pen = make_pen(s, g.foreground, g.action);
    Mode8CursorHidden hidden;
    for (int r = 0; r < 8 && y - r >= g.bottom; ++r)
        for (int c = 0; c < 8 && x + c <= g.right; ++c)
            if (rows[r] & (0x80 >> c)) plot_point(s, x + c, y - r, pen);
    // The stored position may lie beyond the right edge; the wrap happens only when the next
    // character arrives.
    g.px[0] = wrap16(x + 8);
    g.py[0] = wrap16(y);
    platform::host().screen_changed();
    return true;
}

void graphics_cursor_code(uint8_t code) {
    GraphicsState& g = g_graphics;
    switch (code) {
        case 8:
        case 127: g.px[0] = wrap16(g.px[0] - 8); break;
        case 9: g.px[0] = wrap16(g.px[0] + 8); break;
        case 10: g.py[0] = wrap16(g.py[0] - 8); break;
        case 11: g.py[0] = wrap16(g.py[0] + 8); break;
        case 13: g.px[0] = g.left; break;
        default: return;
    }
    // Only the axis that moved is recomputed from pixels, so the other keeps its finer logical
    // value: at y scale 4, a cursor_y of 403 survives a horizontal step.
    if (code == 10 || code == 11)
        g.cursor_y = logical_y(g.py[0]);
    else
        g.cursor_x = wrap16(g.px[0] * x_scale());
}

// Statements.
namespace {

using core::g_text;
constexpr uint8_t kComma = 0x3C;

// Keeps the low 16 bits of the value, so 65535 is taken as -1 and 70000 as 4464.
int16_t coordinate(const uint8_t*& p) { return int16_t(uint16_t(values::evaluate_int32(p))); }

void expect_comma(const uint8_t*& p) {
    if (*p != kComma) core::raise_error(core::kErrSyntax);
    ++p;
}

// PLOT takes further values after its three; they are evaluated and unused.
void skip_further(const uint8_t*& p) {
    while (*p == kComma) {
        ++p;
        values::evaluate_int32(p);
    }
}

// Like the other handlers, takes the offset of its operands in g_text and returns the offset just
// after them.
int statement_plot(uint16_t position) {
    const uint8_t* p = g_text + position;
    const uint8_t k = uint8_t(values::evaluate_int32(p));
    expect_comma(p);
    const int16_t x = coordinate(p);
    expect_comma(p);
    const int16_t y = coordinate(p);
    // Evaluated before the call to plot, so an error raised in a surplus value comes before
    // anything is drawn.
    skip_further(p);
    plot(k, x, y);
    return int(p - g_text);
}

// Both codes used, 4 and 5, have bit 2 set, so the coordinates are absolute; 4 only moves and 5
// draws a line from the previous point.
template <uint8_t Code>
int statement_move_draw(uint16_t position) {
    const uint8_t* p = g_text + position;
    const int16_t x = coordinate(p);
    expect_comma(p);
    const int16_t y = coordinate(p);
    plot(Code, x, y);
    return int(p - g_text);
}

int statement_gcol(uint16_t position) {
    const uint8_t* p = g_text + position;
    const uint8_t a = uint8_t(values::evaluate_int32(p));
    expect_comma(p);
    const uint8_t n = uint8_t(values::evaluate_int32(p));
    // Both operands are evaluated before any colour state changes.
    graphics_colour(a, n);
    return int(p - g_text);
}

int statement_clg(uint16_t position) {
    clear_graphics();
    return position;
}

values::ValueType function_point(const uint8_t*& p, values::ValueType wanted) {
    const int16_t x = coordinate(p);
    expect_comma(p);
    const int16_t y = coordinate(p);
    // 0x39 is the stored closing bracket; it is consumed here so that evaluation resumes after the
    // call.
    if (*p != 0x39) core::raise_error(core::kErrSyntax);
    ++p;
    return values::deliver_integer(point(x, y), wanted);
}

}  // namespace

void install_graphics_statements() {
    namespace tok = program::tokens;
    core::install_statement(tok::kPlot, statement_plot);
    core::install_statement(tok::kMove, statement_move_draw<4>);
    core::install_statement(tok::kDraw, statement_move_draw<5>);
    core::install_statement(tok::kGcol, statement_gcol);
    core::install_statement(tok::kClg, statement_clg);
    values::install_numeric_function(tok::kPoint, function_point);
}

}  // namespace screen
