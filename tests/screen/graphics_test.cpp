// The drawing against plain reference rasterisers: lines by the closed form
// of Bresenham's error term, triangles as the row spans of their three edges,
// flood fills as a pixel-by-pixel search, CLG as a per-pixel rule. Pixels are
// read back through the addressing formula of the modes (banks, planes), not
// through the drawing code's own reader. Everything is drawn with the
// exclusive-OR action where it can be, so that a pixel drawn twice shows up
// as missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/immediate.hpp"
#include "editions/edition.hpp"
#include "platform/memory.hpp"
#include "platform/video_bus.hpp"
#include "platform/vga_planes.hpp"
#include "screen/drawing.hpp"
#include "screen/graphics.hpp"
#include "screen/mode8.hpp"
#include "screen/mode_table.hpp"
#include "screen/modes.hpp"
#include "screen/vdu.hpp"
#include "tests/support/session.hpp"

namespace {

using screen::g_mode;
using screen::kModeTable;
using Pixel = std::pair<int, int>;

// Selects mode n. Mode 8 needs its adapter, which the default machine lacks:
// the machine is started again with the monochrome graphics card for it, and
// with the colour adapter for the others.
void select(uint8_t n) {
    namespace bus = platform::video_bus;
    const bus::Adapter want = n == 8 ? bus::Adapter::kHercules : bus::Adapter::kVga;
    // The restart happens only when the adapter changes. Going from mode 0 to mode 1 keeps the
    // running machine, and select_mode alone has to bring back a blank screen and the default
    // drawing state.
    if (bus::adapter() != want) {
        bus::select_adapter(want);
        core::reset_interpreter_state();
    }
    screen::select_mode(n);
    // ASSERT_EQ returns from the function it stands in, so this helper has to stay void.
    ASSERT_EQ(g_mode.number, n);
}

class Graphics : public ::testing::Test {
protected:
    void SetUp() override {
        // The edition is chosen first, so that the interpreter starts under it.
        editions::select(editions::kInterpreter);
        test::fresh_interpreter(host_);
    }
    // The edition and the adapter are global and outlast the fixture. A test that ends in the
    // early edition or in mode 8 would otherwise hand that state to whatever runs next.
    void TearDown() override {
        editions::select(editions::kInterpreter);
        platform::video_bus::select_adapter(platform::video_bus::Adapter::kVga);
    }
    test::ScriptHost host_;
};

int colour_in_memory(int x, int y);

// The colour of pixel (x, y) by the addressing formula of the mode's row. In
// mode 8 the text cursor (its cell inverted) is hidden while it is read, as
// the drawing hides it while it draws.
int reference_colour(int x, int y) {
    if (g_mode.number != 8) return colour_in_memory(x, y);
    screen::mode8::hide_cursor();
    const int c = colour_in_memory(x, y);
    screen::mode8::show_cursor();
    return c;
}

int colour_in_memory(int x, int y) {
    const screen::ModeRow& r = g_mode.row;
    // Rows count upward from the bottom, so a greater y lowers the offset. The low bits of y pick
    // the bank, and the mask works only when the number of banks is a power of two. The rest of y
    // picks the row within the bank.
    const uint32_t offset = uint32_t(r.bottom_row_offset - (y & (r.banks - 1)) * r.bank_size -
                                     (y / r.banks) * r.bytes_per_row + (x * r.bits_per_pixel) / 8);
    // The leftmost pixel sits in the highest bits of its byte. With two bits per pixel, x = 5
    // starts at bit 10, which is byte 1 and bit 2 from the left, so the shift is 7 - 2 - 1 = 4 and
    // the pixel is bits 5 and 4.
    const int shift = 7 - ((x * r.bits_per_pixel) & 7) - (r.bits_per_pixel - 1);
    // In the planar modes each plane holds one bit of the colour at the same offset: a pixel set
    // in planes 0 and 2 only has colour 1 + 4 = 5.
    if (r.segment == 0xA000) {
        int c = 0;
        for (int k = 0; k < 4; ++k) c |= (platform::vga::g_planes[k][offset] >> shift & 1) << k;
        return c;
    }
    const uint8_t byte = platform::rd8(platform::Linear{uint32_t(r.segment) * 16 + offset});
    return byte >> shift & ((1 << r.bits_per_pixel) - 1);
}

// Collects every pixel whose colour is not 0. On a blank screen a pixel drawn twice with exclusive
// OR is back at 0 and so missing from the set, which is how the line and triangle tests notice
// double drawing.
std::set<Pixel> lit_pixels() {
    std::set<Pixel> lit;
    for (int y = 0; y < g_mode.row.pixel_rows; ++y)
        for (int x = 0; x <= g_mode.row.largest_x; ++x)
            if (reference_colour(x, y)) lit.insert({x, y});
    return lit;
}

bool on_screen(int x, int y) { return x >= 0 && x <= g_mode.row.largest_x && y >= 0 && y < g_mode.row.pixel_rows; }

// Bresenham's pixels in closed form: after i steps along the major axis the
// error term dx/2 - i*dy has been lifted by dx exactly ceil((i*dy - dx/2) / dx)
// times, which is how far the minor axis has moved.
std::vector<Pixel> reference_line(int x1, int y1, int x0, int y0) {
    // The walk starts at the end with the smaller y, so dy is never negative and only x needs a
    // direction. The same two ends give the same pixels in either order.
    if (y0 < y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const long dx = std::abs(x0 - x1), dy = y0 - y1;
    const int step = x0 >= x1 ? 1 : -1;
    // Gives the minor-axis movement after i steps, rounding up. For major 5 and minor 2, i = 0 to
    // 5 gives 0, 0, 1, 1, 2, 2. The early return for t <= 0 also covers a line of one point, where
    // major is 0 and the division would fail.
    auto lifts = [](long i, long minor, long major) {
        const long t = i * minor - major / 2;
        return t <= 0 ? 0 : (t + major - 1) / major;
    };
    std::vector<Pixel> pixels;
    // An exact diagonal, dx equal to dy, is stepped along y. Both loops include their last step,
    // so both ends belong to the line.
    if (dx > dy) {
        for (long i = 0; i <= dx; ++i) pixels.push_back({int(x1 + step * i), int(y1 + lifts(i, dy, dx))});
    } else {
        for (long i = 0; i <= dy; ++i) pixels.push_back({int(x1 + step * lifts(i, dx, dy)), int(y1 + i)});
    }
    return pixels;
}

void plot_pixel_point(uint8_t code, int x, int y) {
    // PLOT takes logical units, so the pixel is multiplied by the mode's scale: in mode 8, with
    // scales 2 and 3, pixel (10, 5) is plotted at (20, 15). The products must fit 16 signed bits;
    // negative positions off the screen keep their sign.
    screen::plot(code, int16_t(x * g_mode.row.x_scale), int16_t(y * g_mode.row.y_scale));
}

TEST_F(Graphics, LinesAreTheClosedFormPixelsDrawnOnceInEveryGraphicsMode) {
    std::mt19937 random(7);
    for (uint8_t mode : {0, 1, 8, 15, 16, 17, 18, 19}) {
        // Selected once here only so that the size of the mode can be read; each line below gets
        // its own blank screen.
        select(mode);
        screen::graphics_colour(3, 1);
        const int w = g_mode.row.largest_x + 1, h = g_mode.row.pixel_rows;
        for (int n = 0; n < 12; ++n) {
            // Ends on the screen and up to half a screen off it.
            const int x1 = int(random() % (2 * w)) - w / 2, y1 = int(random() % (2 * h)) - h / 2;
            // The remainder becomes an int before the subtraction, so that it can go negative: a
            // width of 640 gives x from -320 to 959.
            const int x0 = int(random() % (2 * w)) - w / 2, y0 = int(random() % (2 * h)) - h / 2;
            select(mode);
            // GCOL has to follow the mode change, which puts the action back to 0. Action 3 is the
            // exclusive OR.
            screen::graphics_colour(3, 1);
            // Code 4 only places the first end and code 5 draws to the second. The reference walks
            // the whole line and drops what is off the screen, so clipping must not shift the
            // pixels that remain.
            plot_pixel_point(4, x1, y1);
            plot_pixel_point(5, x0, y0);
            std::set<Pixel> want;
            for (const Pixel& p : reference_line(x1, y1, x0, y0))
                if (on_screen(p.first, p.second)) want.insert(p);
            ASSERT_EQ(lit_pixels(), want) << "mode " << int(mode) << " line " << x1 << "," << y1 << " to "
                                          << x0 << "," << y0;
        }
    }
}

TEST_F(Graphics, TrianglesFillTheRowSpansOfTheirEdgesOnce) {
    std::mt19937 random(11);
    for (uint8_t mode : {0, 1, 8, 16}) {
        for (int n = 0; n < 40; ++n) {
            select(mode);
            screen::graphics_colour(3, 1);
            const int w = g_mode.row.largest_x + 1, h = g_mode.row.pixel_rows;
            // Small triangles near the corner, large ones across the edges.
            const int spread = n % 2 ? 12 : 2 * w;
            int xs[3], ys[3];
            for (int i = 0; i < 3; ++i) {
                // Odd n keeps all corners within 0 to 11; even n spreads them from half a screen
                // before the origin to half a screen past the far side.
                xs[i] = int(random() % spread) - (n % 2 ? 0 : w / 2);
                ys[i] = int(random() % (n % 2 ? 12 : 2 * h)) - (n % 2 ? 0 : h / 2);
            }
            // As 5 is odd, the flat side comes up with small and large triangles alike.
            if (n % 5 == 0) ys[1] = ys[0];  // a flat side
            // The first two corners are only moved to; code 85 at the third fills the triangle
            // they form with it.
            for (int i = 0; i < 3; ++i) plot_pixel_point(i < 2 ? 4 : 85, xs[i], ys[i]);
            // The three edges are pooled, each corner turning up twice. That does no harm, because
            // only the smallest and largest x of a row are used.
            std::vector<Pixel> edge;
            for (int i = 0; i < 3; ++i) {
                const std::vector<Pixel> line = reference_line(xs[i], ys[i], xs[(i + 1) % 3], ys[(i + 1) % 3]);
                edge.insert(edge.end(), line.begin(), line.end());
            }
            std::set<Pixel> want;
            for (int y = *std::min_element(ys, ys + 3); y <= *std::max_element(ys, ys + 3); ++y) {
                // The bounds start crossed over, so a row without an edge pixel would give an
                // empty span.
                int lo = 1 << 30, hi = -(1 << 30);
                for (const Pixel& p : edge)
                    if (p.second == y) lo = std::min(lo, p.first), hi = std::max(hi, p.first);
                for (int x = lo; x <= hi; ++x)
                    if (on_screen(x, y)) want.insert({x, y});
            }
            ASSERT_EQ(lit_pixels(), want) << "mode " << int(mode) << " triangle " << xs[0] << "," << ys[0] << " "
                                          << xs[1] << "," << ys[1] << " " << xs[2] << "," << ys[2];
        }
    }
}

TEST_F(Graphics, FloodFillColoursExactlyTheOpenAreaAroundItsStart) {
    std::mt19937 random(3);
    for (uint8_t mode : {0, 1, 8, 16}) {
        for (int n = 0; n < 6; ++n) {
            select(mode);
            const int largest = g_mode.row.largest_colour;
            // Walls of random colours, some in the fill colour.
            for (int i = 0; i < 30; ++i) {
                screen::graphics_colour(0, uint8_t(random() % (largest + 1)));
                plot_pixel_point(4, int(random() % 800) - 40, int(random() % 400) - 20);
                // Every third shape is a triangle on the last two points, the others are lines.
                plot_pixel_point(i % 3 ? 5 : 85, int(random() % 800) - 40, int(random() % 400) - 20);
            }
            screen::graphics_colour(0, uint8_t(random() % (largest + 1)));
            // The fill colour is read back instead of taken from the number given to GCOL, because
            // the two can differ: in mode 16, number 1 draws in colour 4.
            const int fill = screen::g_graphics.foreground & 15;
            const int sx = int(random() % (g_mode.row.largest_x + 1)), sy = int(random() % g_mode.row.pixel_rows);
            // The reference: every pixel reached from the start through open
            // pixels, four ways.
            std::vector<std::vector<int>> before(size_t(g_mode.row.pixel_rows));
            for (int y = 0; y < g_mode.row.pixel_rows; ++y)
                for (int x = 0; x <= g_mode.row.largest_x; ++x) before[y].push_back(reference_colour(x, y));
            std::vector<std::vector<int>> want = before;
            std::deque<Pixel> queue;
            // Only the fill colour stops the fill; walls of other colours count as open and are
            // painted over. A start that already has the fill colour must therefore leave the
            // screen unchanged.
            if (before[sy][sx] != fill) {
                queue.push_back({sx, sy});
                want[sy][sx] = fill;
            }
            while (!queue.empty()) {
                // The pair is copied, since pop_front destroys the element it came from.
                const auto [x, y] = queue.front();
                queue.pop_front();
                const Pixel next[4] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& [nx, ny] : next)
                    if (on_screen(nx, ny) && want[ny][nx] != fill) {
                        // Marked when queued and not when taken out, so that no pixel enters the
                        // queue twice.
                        want[ny][nx] = fill;
                        queue.push_back({nx, ny});
                    }
            }
            plot_pixel_point(133, sx, sy);
            for (int y = 0; y < g_mode.row.pixel_rows; ++y)
                for (int x = 0; x <= g_mode.row.largest_x; ++x)
                    ASSERT_EQ(reference_colour(x, y), want[y][x])
                        << "mode " << int(mode) << " fill from " << sx << "," << sy << " at " << x << "," << y;
        }
    }
}

TEST_F(Graphics, ClgClearsExactlyTheWindowInEveryGraphicsMode) {
    std::mt19937 random(5);
    for (uint8_t mode : {0, 1, 8, 15, 16, 17, 18, 19}) {
        for (int n = 0; n < 8; ++n) {
            // Each round needs the window of the previous one undone, or the flood fill below
            // would not reach the whole screen.
            select(mode);
            // GCOL maps colour numbers in the modes from 9 on.
            uint8_t n_largest = g_mode.row.largest_colour;
            // Looks the map up backwards, from the colour wanted to the number GCOL needs for it;
            // the checks below compare with the colour, not the number.
            if (mode >= 9) n_largest = uint8_t(std::find(screen::kColourMap, screen::kColourMap + 16, n_largest) - screen::kColourMap);
            screen::graphics_colour(0, n_largest);
            plot_pixel_point(133, 0, 0);  // the whole screen in the largest colour
            const int x1 = int(random() % (g_mode.row.largest_x + 1)), x2 = int(random() % (g_mode.row.largest_x + 1));
            const int y1 = int(random() % g_mode.row.pixel_rows), y2 = int(random() % g_mode.row.pixel_rows);
            uint8_t bytes[8];
            const int lx[2] = {x1 * g_mode.row.x_scale, x2 * g_mode.row.x_scale};
            const int ly[2] = {y1 * g_mode.row.y_scale, y2 * g_mode.row.y_scale};
            for (int i = 0; i < 2; ++i) {
                // The window is passed as two corners, each x then y, low byte first: 300 goes in
                // as 44, 1. The corners are random and may come in any order, hence the min and
                // max in the check.
                bytes[4 * i] = uint8_t(lx[i]);
                bytes[4 * i + 1] = uint8_t(lx[i] >> 8);
                bytes[4 * i + 2] = uint8_t(ly[i]);
                bytes[4 * i + 3] = uint8_t(ly[i] >> 8);
            }
            screen::graphics_window(bytes);
            screen::clear_graphics();
            for (int y = 0; y < g_mode.row.pixel_rows; ++y)
                for (int x = 0; x <= g_mode.row.largest_x; ++x) {
                    const bool inside = x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) &&
                                        y <= std::max(y1, y2);
                    ASSERT_EQ(reference_colour(x, y), inside ? 0 : g_mode.row.largest_colour)
                        << "mode " << int(mode) << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(Graphics, GcolSetsColourActionAndBackgroundByItsBranches) {
    struct Case {
        uint8_t mode, a, n;
        uint8_t foreground, action, background;
    };
    // The state before each GCOL: MODE's colour, action 0, background 0.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 0},      {0, 1, 3, 1, 1, 0},     {1, 2, 6, 2, 2, 0},   {1, 7, 6, 2, 3, 0},
        {16, 0, 1, 4, 0, 0},     {16, 0, 17, 4, 0, 0},   {16, 3, 6, 3, 3, 0},  {16, 200, 255, 15, 3, 0},
        {18, 0, 1, 4, 0, 0},     {0, 0, 129, 1, 0, 0},   {1, 0, 130, 3, 0, 2}, {1, 1, 194, 3, 1, 0x42},
        {1, 0, 144, 3, 0, 144}, {0, 2, 0xA5, 1, 2, 0xA5}, {15, 0, 0xE0, 7, 0, 0xE0},
    };
    // Selecting the mode before each row lets untouched fields show MODE's values. In mode 1, GCOL
    // 0,130 sets background 2 and leaves the foreground at 3. Actions above 3 end up as 3, even
    // 200, whose low two bits are 0.
    for (const Case& c : cases) {
        select(c.mode);
        screen::graphics_colour(c.a, c.n);
        EXPECT_EQ(screen::g_graphics.foreground, c.foreground) << int(c.mode) << " GCOL " << int(c.a) << "," << int(c.n);
        EXPECT_EQ(screen::g_graphics.action, c.action) << int(c.mode) << " GCOL " << int(c.a) << "," << int(c.n);
        EXPECT_EQ(screen::graphics_background(), c.background) << int(c.mode) << " GCOL " << int(c.a) << "," << int(c.n);
    }
}

TEST_F(Graphics, EachActionChangesItsOwnPixelAndNoOther) {
    for (uint8_t mode : {0, 1, 8, 16}) {
        // Read from the table because no mode has been selected yet at this point.
        const int largest = kModeTable[mode].largest_colour;
        for (int under = 0; under <= largest; ++under)
            for (int action = 0; action < 4; ++action)
                for (int colour = 0; colour <= largest; ++colour) {
                    select(mode);
                    // Colours as GCOL gives them: the map applies from mode 9 on.
                    auto gcol_number = [&](int c) {
                        return mode >= 9 ? int(std::find(screen::kColourMap, screen::kColourMap + 16, c) - screen::kColourMap) : c;
                    };
                    screen::graphics_colour(0, uint8_t(gcol_number(under)));
                    plot_pixel_point(133, 0, 0);
                    screen::graphics_colour(uint8_t(action), uint8_t(gcol_number(colour)));
                    plot_pixel_point(69, 5, 3);
                    // Indexed by action: store, OR, AND, exclusive OR. Colour 3 on 5 gives 3, 7, 1
                    // and 6.
                    const int want[4] = {colour, under | colour, under & colour, under ^ colour};
                    // The neighbours are checked because pixels share bytes: at one or two bits
                    // per pixel, x = 4 to 6 all lie in the same byte.
                    for (int y = 2; y <= 4; ++y)
                        for (int x = 4; x <= 6; ++x)
                            ASSERT_EQ(reference_colour(x, y), x == 5 && y == 3 ? want[action] : under)
                                << "mode " << int(mode) << " colour " << under << " action " << action << " with "
                                << colour << " at " << x << "," << y;
                }
    }
}

TEST_F(Graphics, Mode8PixelsLandInItsFourBanksAtB000AndNowhereElse) {
    select(8);
    std::vector<uint8_t> b800(platform::block_ptr(0xB800), platform::block_ptr(0xB800) + 0x8000);
    std::mt19937 random(9);
    for (int n = 0; n < 200; ++n) {
        const int x = int(random() % 720), y = int(random() % 344);
        // The mode's numbers are written out here, independent of the table. Pixel (10, 5) is in
        // bank 1, row 1, byte 1: 32316 - 8192 - 90 + 1 = 24035 above B0000, with bit 0x20.
        const uint32_t at = 0xB0000 + 32316 - (y & 3) * 0x2000 - (y / 4) * 90 + x / 8;
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        // A position can come up twice or share a byte with an earlier one, so the expected byte
        // is the old one with the bit added.
        const uint8_t was = platform::rd8(platform::Linear{at});
        plot_pixel_point(69, x, y);
        EXPECT_EQ(platform::rd8(platform::Linear{at}), was | bit) << x << "," << y;
        EXPECT_EQ(screen::point(int16_t(x * 2), int16_t(y * 3)), 1);
    }
    EXPECT_TRUE(std::equal(b800.begin(), b800.end(), platform::block_ptr(0xB800)));
}

TEST_F(Graphics, TheEarlyEditionCountsTenTwentyFourUnitsUpward) {
    editions::select(editions::kEarly);
    for (uint8_t mode : {0, 1, 8}) {
        select(mode);
        const int rows = g_mode.row.pixel_rows;
        for (int y = 0; y < 1024; y += 7) {
            // A blank screen for each y, so that a pixel left by the previous step cannot pass for
            // this one.
            select(mode);
            // Plotted in raw units, as the scaling itself is under test: with 344 rows, y = 1023
            // must land in row 343.
            screen::plot(69, 0, int16_t(y));
            EXPECT_EQ(reference_colour(0, y * rows / 1024), g_mode.row.text_colour) << "mode " << int(mode) << " y " << y;
        }
    }
    select(16);  // not drawn on in this edition
    screen::plot(69, 0, 0);
    EXPECT_EQ(screen::point(0, 0), -1);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::all_of(platform::vga::g_planes[k], platform::vga::g_planes[k] + 0x10000,
                                [](uint8_t b) { return b == 0; }));
}

// Random VDU streams and drawing calls in every mode, 0-255: video memory
// changes, the read-only area above it and the BIOS data never do.
TEST_F(Graphics, RandomDrawingInEveryModeStaysInsideVideoMemory) {
    std::mt19937 random(1);
    // The copy runs from C0000 to 64 KB past kMemorySize, so writes that overrun the end of memory
    // are caught too.
    const std::vector<uint8_t> rom(platform::g_ram + 0xC0000, platform::g_ram + platform::kMemorySize + 0x10000);
    for (int mode = 0; mode < 256; ++mode) {
        // Called directly, because the helper above would switch adapters and insist on the mode
        // number being taken as given.
        screen::select_mode(uint8_t(mode));
        for (int n = 0; n < 60; ++n) {
            const int16_t x = int16_t(random()), y = int16_t(random());
            switch (random() % 8) {
                case 0: screen::plot(uint8_t(random()), x, y); break;
                case 1: screen::plot(uint8_t(random()), int16_t(x % 1500), int16_t(y % 1100)); break;
                case 2: screen::graphics_colour(uint8_t(random()), uint8_t(random())); break;
                case 3: screen::point(x, y); break;
                case 4: screen::clear_graphics(); break;
                default: {
                    static const uint8_t codes[] = {5, 4, 8, 9, 10, 11, 13, 127, 16, 18, 24, 26, 29, 0, 65, 200};
                    // Two bytes in three come from the list of control codes and a few characters,
                    // the rest are arbitrary.
                    uint8_t ch = random() % 3 ? codes[random() % 16] : uint8_t(random());
                    if (ch == 1 || ch == 2 || ch == 14) ch = 0;  // no printer, no paged waits
                    screen::vdu_write(ch);
                    break;
                }
            }
        }
        screen::vdu_write(4);
        // The stream can stop among the parameters of a code such as 29; what is pending is
        // dropped so that the next mode begins with a fresh code.
        screen::cancel_pending();
    }
    // Compared once, after all 256 modes, so a failure does not tell which mode wrote there.
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), platform::g_ram + 0xC0000));
}

}  // namespace
