// The display adapters as the processor and the interpreter reach them: the
// colour adapter's planes behind the graphics controller and the sequencer,
// the video window's decoding, the monochrome graphics adapter's detection
// and pages, the palettes of MODE, VDU 19 and VDU 20, VDU 23's controller
// write, and the PNG picture against one built from video memory's bytes by
// the pixel addressing of the mode table.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/screenshot.hpp"
#include "platform/bios_video.hpp"
#include "platform/fonts/fonts.hpp"
#include "platform/hercules.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/vga.hpp"
#include "platform/video_bus.hpp"
#include "screen/mode_table.hpp"
#include "tests/support/session.hpp"

namespace {

namespace vga = platform::vga;
namespace fonts = platform::fonts;
namespace bus = platform::video_bus;
using platform::Linear;

// Drives the display adapters from outside, through ports, processor reads and writes, video BIOS
// calls or typed BASIC lines, then compares registers, plane bytes, pixels or a written picture
// with values worked out beforehand. The hardware tests begin with machine() and then set
// registers or a BIOS mode; the palette, VDU 23 and picture tests go through session(), which
// selects the adapter and runs the typed text. The selected adapter, the registers, the planes and
// memory are globals that outlive a test, so a test sets up its own adapter before it touches any
// of them.
void machine(bus::Adapter a) {
    bus::select_adapter(a);
    platform::reset_memory();
    platform::ports::reset();
    bus::attach();
    platform::bios::reset();
}

// The index port picks the register and the data port then fills it, so the two writes cannot be
// swapped: gc(5, 1) puts 1 into register 5.
void gc(uint8_t i, uint8_t v) {
    platform::ports::out8(0x3CE, i);
    platform::ports::out8(0x3CF, v);
}
// Sequencer register 2: bit p lets writes reach plane p, so 0x04 changes plane 2 alone and 0x0F
// all four.
void map_mask(uint8_t v) {
    platform::ports::out8(0x3C4, 2);
    platform::ports::out8(0x3C5, v);
}

// One write through the graphics controller: the registers, the planes'
// bytes before, the byte the processor writes (after reading the same
// address, which loads the latches), and the planes after.
struct PlaneWrite {
    const char* what;
    // In order, graphics controller registers 5, 0, 1, 3 and 8, then the sequencer's map mask.
    // rotate_function packs two values: the rotation count in the low three bits and the function
    // above them, 0x08 for AND, 0x10 for OR, 0x18 for XOR.
    uint8_t mode, set_reset, enable, rotate_function, bit_mask, mask;
    uint8_t before[4];
    uint8_t value;
    uint8_t after[4];
};

// In the bit mask row, mask 0x0F takes the low half of 0x55 and the high half of latch 0xF0,
// giving 0xF5. In the mode 3 row the data narrows the mask, 0x3C & 0xF0 = 0x30, and set/reset 0x09
// supplies ones to planes 0 and 3 and zeros to 1 and 2: there 0x00 becomes 0x30 and 0xFF becomes
// 0xCF.
const PlaneWrite kPlaneWrites[] = {
    {"mode 0 replaces every plane", 0, 0, 0, 0x00, 0xFF, 0x0F, {1, 2, 3, 4}, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
    {"the map mask keeps planes", 0, 0, 0, 0x00, 0xFF, 0x04, {1, 2, 3, 4}, 0xA5, {1, 2, 0xA5, 4}},
    {"set/reset gives enabled planes its bits", 0, 0x05, 0x0F, 0x00, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x00, {0xFF, 0, 0xFF, 0}},
    {"only enabled planes take set/reset", 0, 0x0F, 0x03, 0x00, 0xFF, 0x0F, {0, 0, 0, 0}, 0x3C, {0xFF, 0xFF, 0x3C, 0x3C}},
    {"the bit mask keeps the latched bits", 0, 0, 0, 0x00, 0x0F, 0x0F, {0xF0, 0xF0, 0x00, 0xFF}, 0x55, {0xF5, 0xF5, 0x05, 0xF5}},
    {"AND with the latches", 0, 0, 0, 0x08, 0xFF, 0x0F, {0xF0, 0x0F, 0xFF, 0x00}, 0x3C, {0x30, 0x0C, 0x3C, 0x00}},
    {"OR with the latches", 0, 0, 0, 0x10, 0xFF, 0x0F, {0xF0, 0x0F, 0xFF, 0x00}, 0x3C, {0xFC, 0x3F, 0xFF, 0x3C}},
    {"XOR with the latches", 0, 0, 0, 0x18, 0xFF, 0x0F, {0xF0, 0x0F, 0xFF, 0x00}, 0x3C, {0xCC, 0x33, 0xC3, 0x3C}},
    {"the data rotates right first", 0, 0, 0, 0x02, 0xFF, 0x0F, {0, 0, 0, 0}, 0x81, {0x60, 0x60, 0x60, 0x60}},
    {"mode 1 copies the latches", 1, 0, 0, 0x00, 0x00, 0x0F, {9, 8, 7, 6}, 0x00, {9, 8, 7, 6}},
    {"mode 2 spreads the colour's bits", 2, 0, 0, 0x00, 0xFF, 0x0F, {0, 0xFF, 0, 0}, 0x05, {0xFF, 0, 0xFF, 0}},
    {"mode 2 under the bit mask", 2, 0, 0, 0x00, 0x81, 0x0F, {0, 0xFF, 0, 0}, 0x0C, {0, 0x7E, 0x81, 0x81}},
    {"mode 3: set/reset under data AND mask", 3, 0x09, 0, 0x00, 0xF0, 0x0F, {0, 0xFF, 0xFF, 0}, 0x3C, {0x30, 0xCF, 0xCF, 0x30}},
};

TEST(VgaPlanes, WritesThroughTheGraphicsController) {
    for (const PlaneWrite& w : kPlaneWrites) {
        // A new machine for each row, so that registers left by the row before cannot affect this
        // one.
        machine(bus::Adapter::kVga);
        platform::bios::set_mode(0x10);
        const uint32_t at = 0xA0000 + 123;
        // Seeded directly in the planes, past the controller, so the starting bytes do not depend
        // on the registers under test.
        for (int p = 0; p < 4; ++p) vga::g_planes[p][123] = w.before[p];
        // The registers follow the mode set, because a BIOS mode set loads the graphics controller
        // with values of its own.
        gc(5, w.mode);
        gc(0, w.set_reset);
        gc(1, w.enable);
        gc(3, w.rotate_function);
        gc(8, w.bit_mask);
        map_mask(w.mask);
        (void)platform::rd8(Linear{at});
        // The latches hold the bytes of the read just before. Another read of video memory in
        // between would replace them and spoil the rows that combine with latched bits.
        platform::wr8(Linear{at}, w.value);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(vga::g_planes[p][123], w.after[p]) << w.what << ", plane " << p;
        // This byte was not seeded, so 0 shows that the write stayed at its own address.
        EXPECT_EQ(vga::g_planes[0][124], 0) << w.what << ": the next byte";
    }
}

TEST(VgaPlanes, ReadsOnePlaneOrComparesColours) {
    machine(bus::Adapter::kVga);
    platform::bios::set_mode(0x12);
    // Four different bytes, so that reading the wrong plane cannot pass.
    const uint8_t bytes[4] = {0xF0, 0xCC, 0xAA, 0x0F};
    for (int p = 0; p < 4; ++p) vga::g_planes[p][40] = bytes[p];
    for (uint8_t p = 0; p < 4; ++p) {
        gc(4, p);
        EXPECT_EQ(platform::rd8(Linear{0xA0000 + 40}), bytes[p]) << "read map " << int(p);
    }
    gc(5, 0x08);  // read mode 1
    gc(7, 0x0F);
    // A result bit is 1 where the counted planes all match. Planes 0 and 1 are both set in 0xF0 &
    // 0xCC = 0xC0; requiring plane 2 clear (0x55) and plane 3 clear (0xF0) leaves 0x40. With
    // planes 2 and 3 out of the comparison it stays 0xC0.
    gc(2, 0x03);  // pixels of colour 3: planes 0 and 1 set, 2 and 3 clear
    EXPECT_EQ(platform::rd8(Linear{0xA0000 + 40}), 0x40);
    gc(7, 0x03);  // planes 2 and 3 do not count
    EXPECT_EQ(platform::rd8(Linear{0xA0000 + 40}), 0xC0);
}

TEST(VgaWindow, EachModeAnswersOnlyWhereItIsMapped) {
    struct Row {
        uint8_t mode;
        uint32_t answers, silent;
    };
    // Two rows probe a far end: 0xBFFFF is the last byte of the 32 KB from 0xB8000, and 0xAF9FF is
    // 0xA0000 + 63999, the last pixel of mode 0x13's 320 by 200.
    const Row rows[] = {{0x03, 0xB8010, 0xA0010}, {0x03, 0xBFFFF, 0xB0010}, {0x04, 0xB9000, 0xAF000},
                        {0x10, 0xA0010, 0xB8010}, {0x13, 0xAF9FF, 0xB8000}, {0x07, 0xB0010, 0xB8010}};
    for (const Row& r : rows) {
        machine(bus::Adapter::kVga);
        platform::bios::set_mode(r.mode);
        platform::wr8(Linear{r.answers}, 0x5A);
        EXPECT_EQ(platform::rd8(Linear{r.answers}), 0x5A) << "mode " << int(r.mode);
        platform::wr8(Linear{r.silent}, 0x5A);
        // An address outside the window reads as 0xFF, even right after a write; 0x5A here would
        // mean that the write had been kept.
        EXPECT_EQ(platform::rd8(Linear{r.silent}), 0xFF) << "mode " << int(r.mode);
    }
}

TEST(Hercules, SecondPageAnswersOnlyWhenConfigured) {
    machine(bus::Adapter::kHercules);
    // Bit 0 of the configuration port permits graphics and bit 1 opens the second page at 0xB8000.
    // With both clear, the first page at 0xB0000 still works.
    platform::ports::out8(0x3BF, 0);
    platform::wr8(Linear{0xB8000}, 0x12);
    EXPECT_EQ(platform::rd8(Linear{0xB8000}), 0xFF);
    platform::wr8(Linear{0xB0000}, 0x12);
    EXPECT_EQ(platform::rd8(Linear{0xB0000}), 0x12);
    platform::ports::out8(0x3BF, 3);
    platform::wr8(Linear{0xB8000}, 0x34);
    EXPECT_EQ(platform::rd8(Linear{0xB8000}), 0x34);
    EXPECT_EQ(platform::rd8(Linear{0xA0000}), 0xFF);
    // Graphics needs the configuration's bit 0.
    platform::ports::out8(0x3BF, 0);
    platform::ports::out8(0x3B8, 0x0A);
    // 0x0A asks for bits 3 and 1, but bit 1, graphics, is dropped while the configuration forbids
    // it, which leaves 0x08. The same write is kept whole once configuration bit 0 is set.
    EXPECT_EQ(platform::hercules::g_regs.mode, 0x08);
    platform::ports::out8(0x3BF, 1);
    platform::ports::out8(0x3B8, 0x0A);
    EXPECT_EQ(platform::hercules::g_regs.mode, 0x0A);
}

std::string session(bus::Adapter a, const std::string& typed) {
    // The adapter is chosen before the session starts, and stays chosen after it. Callers look at
    // registers and video memory once the typed text has run.
    bus::select_adapter(a);
    std::string out = test::run_typed(typed);
    return out;
}

TEST(Palettes, ModeVdu19AndVdu20) {
    session(bus::Adapter::kVga, "MODE 1:VDU 19,1,4,0,0,0\n");
    EXPECT_EQ(vga::g_regs.attr[4], 0x01) << "colour 1 is register 4, physical 4 is 0x01";
    session(bus::Adapter::kVga, "MODE 16\n");
    const uint8_t defaults[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x38,
                                  0x09, 0x12, 0x1B, 0x24, 0x2D, 0x36, 0x3F, 0x00};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(vga::g_regs.attr[i], defaults[i]) << "MODE 16, register " << i;
    session(bus::Adapter::kVga, "MODE 1\n");
    // 0x38 is what MODE 16 puts in register 8, so finding it here would mean that MODE 1 had
    // loaded that palette too.
    EXPECT_NE(vga::g_regs.attr[8], 0x38) << "MODE 1 keeps the BIOS's palette";
    // The first VDU 19 gives colour 15 the physical colour 0. Finding 0x3F afterwards shows that
    // the second one reached the same register, as 255 & 15 = 15.
    session(bus::Adapter::kVga, "MODE 17:VDU 19,15,0,0,0,0:VDU 19,255,255,0,0,0\n");
    EXPECT_EQ(vga::g_regs.attr[15], 0x3F) << "indexes are taken modulo 16: 255 is 15";
    // Colour 2 is first moved to physical colour 1, so that VDU 20 has something to put back.
    session(bus::Adapter::kVga, "MODE 17:VDU 19,2,1,0,0,0:VDU 20\n");
    EXPECT_EQ(vga::g_regs.attr[2], 0x02);
}

TEST(Vdu23, ZeroWritesTheDisplayControllerOfTheAdapterFoundAtStart) {
    session(bus::Adapter::kVga, "VDU 23,0,10,32,0,0,0,0,0,0\n");
    EXPECT_EQ(vga::g_regs.crtc[10], 32);
    // The same statement with another adapter selected must land in that adapter's own registers;
    // 33 instead of 32 keeps the two results apart.
    session(bus::Adapter::kHercules, "VDU 23,0,10,33,0,0,0,0,0,0\n");
    EXPECT_EQ(platform::hercules::g_regs.crtc[10], 33);
    // The selection is global, so the colour adapter is put back for whatever runs next.
    bus::select_adapter(bus::Adapter::kVga);
}

// Text in the graphics modes: every pixel of the cell is the colour where the
// shape has a bit and 0 elsewhere; bit 7 of the colour combines by XOR.
TEST(GraphicsText, CellsTakeTheShapeInTheColour) {
    struct Row {
        uint8_t mode, colour;
        int cell_height;
    };
    // The colours fit the modes' pixel sizes, such as 1 in two-colour mode 0x06. 200 in mode 0x13
    // already has bit 7 set, so both writes there use XOR: over the blank cell it gives 200, over
    // itself 0.
    const Row rows[] = {{0x04, 2, 8}, {0x05, 3, 8}, {0x06, 1, 8},  {0x0D, 9, 8},   {0x0E, 6, 8},
                        {0x10, 5, 14}, {0x12, 12, 16}, {0x13, 200, 8}, {0x0F, 1, 14}};
    for (const Row& r : rows) {
        machine(bus::Adapter::kVga);
        platform::bios::set_mode(r.mode);
        // Row 2, column 3: the cell starts at pixel x = 3 * 8 = 24 and y = 2 * cell_height, the
        // origin of the reads below.
        platform::bios::set_cursor_pos(2, 3);
        const uint8_t ch = 'G';
        platform::bios::write_char_attr(ch, r.colour);
        // A character takes one byte per line, so its shape starts at ch times the cell height in
        // the font of that height.
        const uint8_t* shape = r.cell_height == 8 ? fonts::kFont8x8 + ch * 8
                               : r.cell_height == 14 ? fonts::kFont8x14 + ch * 14
                                                     : fonts::kFont8x16 + ch * 16;
        int wrong = 0;
        // The loops go one pixel beyond the cell on all four sides, so that drawing outside it is
        // counted as wrong.
        for (int line = -1; line <= r.cell_height; ++line)
            for (int x = -1; x <= 8; ++x) {
                const bool inside = line >= 0 && line < r.cell_height && x >= 0 && x < 8;
                // Bit 7 is the leftmost pixel. The test of inside comes first and keeps shape from
                // being indexed with line -1 or cell_height.
                const bool set = inside && (shape[line] >> (7 - x) & 1);
                const uint8_t got = platform::bios::read_pixel(uint16_t(24 + x), uint16_t(2 * r.cell_height + line));
                if (got != (set ? r.colour : 0)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "mode " << int(r.mode);
        // This has to come before the second write, which erases the shape it recognises.
        EXPECT_EQ(platform::bios::read_char_attr(), ch) << "mode " << int(r.mode) << " reads the shape back";
        platform::bios::write_char_attr(ch, uint8_t(r.colour | 0x80));
        for (int line = 0; line < r.cell_height; ++line)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(platform::bios::read_pixel(uint16_t(24 + x), uint16_t(2 * r.cell_height + line)), 0)
                    << "mode " << int(r.mode) << ": drawn again exclusively, nothing is left";
    }
}

// ---- the picture ----

std::vector<uint32_t> read_png(const std::string& name, int& w, int& h) {
    std::vector<uint32_t> pixels;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    // A file that cannot be opened gives an empty result and leaves w and h as the caller set
    // them.
    if (!f) return pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    w = int(png_get_image_width(png, info));
    h = int(png_get_image_height(png, info));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    std::vector<png_byte> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        // Rows come one after another from the top, so pixels is filled top row first, with each
        // pixel as 0xRRGGBB.
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < w; ++x)
            pixels.push_back(uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return pixels;
}

// The colour of a pixel's value, as the picture should show it.
using Colours = std::vector<uint32_t>;

// The byte of pixel (x, y), y from the bottom, by the mode table's addressing.
uint32_t pixel_byte(const screen::ModeRow& r, int x, int y) {
    // Offsets fall as y rises. The mask needs banks to be a power of two: with 2 banks, y = 5 lies
    // 5 & 1 = 1 bank and 5 / 2 = 2 rows before the bottom row's offset.
    return uint32_t(r.bottom_row_offset - (y & (r.banks - 1)) * r.bank_size - (y / r.banks) * r.bytes_per_row +
                    (x * r.bits_per_pixel) / 8);
}

void expect_picture(int mode, bus::Adapter a, const Colours& colours) {
    // Bytes of every kind over the whole of the mode's video memory, then the picture.
    session(a, "MODE " + std::to_string(mode) + "\n");
    // The odd factor 37 runs through all 256 byte values in 256 steps, i >> 8 shifts the next run,
    // and p * 101 sets the planes apart: i = 1 gives 37, i = 257 gives 38, and i = 1 in plane 1
    // gives 138.
    auto pattern = [](uint32_t i, int p) { return uint8_t(i * 37 + (i >> 8) + p * 101); };
    // Modes from 15 up are drawn from the four planes, the lower ones from ordinary bytes in
    // g_ram. Both are filled directly, so no mask or write mode alters the pattern.
    if (mode >= 15) {
        for (int p = 0; p < 4; ++p)
            for (uint32_t i = 0; i < 0x10000; ++i) vga::g_planes[p][i] = pattern(i, p);
    } else {
        for (uint32_t i = 0; i < 0x8000; ++i) platform::g_ram[(mode == 8 ? 0xB0000 : 0xB8000) + i] = pattern(i, 0);
    }
    const std::string file = testing::TempDir() + "picture_" + std::to_string(mode) + ".png";
    ASSERT_TRUE(host::write_screenshot(file));
    int w = 0, h = 0;
    std::vector<uint32_t> got = read_png(file, w, h);
    std::remove(file.c_str());
    const screen::ModeRow& r = screen::kModeTable[mode];
    ASSERT_EQ(w, r.largest_x + 1);
    const int rows = mode == 8 ? 348 : r.pixel_rows;
    ASSERT_EQ(h, rows);
    const uint8_t* base = platform::g_ram + uint32_t(r.segment) * 16;
    int wrong = 0;
    for (int y = 0; y < r.pixel_rows; ++y) {
        const int top_row = (mode == 8 ? 347 : r.pixel_rows - 1) - y;
        for (int x = 0; x <= r.largest_x; ++x) {
            const uint32_t at = pixel_byte(r, x, y);
            // The leftmost pixel sits in the highest bits. With 2 bits per pixel, x = 5 starts at
            // bit 10, which is byte 1 and 2 bits in, so the shift is 7 - 2 - 1 = 4.
            const int shift = 7 - ((x * r.bits_per_pixel) & 7) - (r.bits_per_pixel - 1);
            int value;
            if (mode >= 15) {
                value = 0;
                // Plane p supplies bit p of the pixel's value, which then indexes the colours.
                for (int p = 0; p < 4; ++p) value |= (vga::g_planes[p][at] >> shift & 1) << p;
            } else {
                value = base[at] >> shift & ((1 << r.bits_per_pixel) - 1);
            }
            // All wrong pixels are counted but just the first four are reported, so a wholly wrong
            // picture does not flood the output.
            if (got[size_t(top_row) * size_t(w) + size_t(x)] != colours[size_t(value)] && ++wrong < 5)
                ADD_FAILURE() << "mode " << mode << " pixel " << x << "," << y << " value " << value;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The lists are indexed by pixel value. Register value 0x09 shows why modes 16 and 19 differ: with
// 200 lines its bit 3 is ignored and the blue is 0x0000AA, with 350 lines the bit adds to the blue
// and makes 0x0000FF.
TEST(Picture, GraphicsModesShowVideoMemoryWithTheirPalettes) {
    // Mode 1: the BIOS's bright cyan, magenta, white.
    expect_picture(1, bus::Adapter::kVga, {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF});
    expect_picture(0, bus::Adapter::kVga, {0x000000, 0xFFFFFF});
    // Mode 16, a 200-line mode, with the default palette of MODE: its
    // registers read as intensity (bit 4), red, green, blue.
    expect_picture(16, bus::Adapter::kVga,
                   {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA, 0x555555,
                    0x0000AA, 0x55FF55, 0x55FFFF, 0xAA0000, 0xAA00AA, 0xFFFF55, 0xFFFFFF});
    // Mode 19, 350 lines: six-bit colours.
    expect_picture(19, bus::Adapter::kVga,
                   {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAAAA00, 0xAAAAAA, 0x555555,
                    0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF});
    expect_picture(8, bus::Adapter::kHercules, {0x000000, 0xFFFFFF});
    bus::select_adapter(bus::Adapter::kVga);
}

}  // namespace
