// BIOS video services on the emulated display adapter.
#include "platform/bios_video.hpp"

#include <cstring>

#include "platform/display.hpp"
#include "platform/fonts/fonts.hpp"
#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/port_bus.hpp"
#include "platform/vga.hpp"
#include "platform/video_bus.hpp"

namespace platform::bios {
namespace {

// BIOS data area fields.
constexpr Linear kMode{0x449};
constexpr Linear kColumns{0x44A};
constexpr Linear kPageSize{0x44C};
constexpr Linear kCursor{0x450};  // column, row of page 0
constexpr Linear kCursorShape{0x460};
constexpr Linear kCrtcPort{0x463};
constexpr Linear kModeControl{0x465};
constexpr Linear kCgaPalette{0x466};
// Stored one below the row count, so set_mode writes 24 for 25 rows and geometry() adds the one
// back.
constexpr Linear kRowsMinus1{0x484};
constexpr Linear kCharHeight{0x485};

// The adapter's read-only memory: its shape tables.
constexpr uint16_t kVideoRomSegment = 0xC000;
constexpr uint16_t kRom8x8 = 0x1000, kRom8x14 = 0x1800, kRom8x16 = 0x2600;
// set_mode points this vector at the table for the mode's cell height, and shape_of reads it again
// for each character, so a program that installs its own table gets its own shapes until the next
// mode set.
constexpr uint8_t kGraphicsFontVector = 0x43;

// kNone marks a mode number mode_info does not list. The drawing helpers below let their default
// case stand for kLinear256, so callers must turn away kText and kNone before they reach them.
enum class Kind : uint8_t { kNone, kText, kCga2, kCga4, kPlanar, kLinear256 };

// In each entry of mode_info, rows times cell_height equals height (25 x 14 = 350, 30 x 16 = 480).
// The cell arithmetic relies on this to keep every text row inside the picture.
struct ModeInfo {
    Kind kind;
    uint8_t columns, rows;
    uint16_t width, height;  // pixels (text: the picture's size)
    uint8_t cell_height;     // scan lines per text row
    bool cga_dac;            // a 200-line mode: DAC indexes read as intensity, red, green, blue
};

// An unlisted number gives kNone with zero sizes instead of an error. set_mode takes that as
// "ignore the request", and graphics_mode() counts it as not graphics.
ModeInfo mode_info(uint8_t mode) {
    switch (mode) {
        case 0x00:
        case 0x01: return {Kind::kText, 40, 25, 320, 400, 16, false};
        case 0x02:
        case 0x03: return {Kind::kText, 80, 25, 640, 400, 16, false};
        case 0x04:
        case 0x05: return {Kind::kCga4, 40, 25, 320, 200, 8, true};
        case 0x06: return {Kind::kCga2, 80, 25, 640, 200, 8, true};
        case 0x07: return {Kind::kText, 80, 25, 720, 350, 14, false};
        case 0x0D: return {Kind::kPlanar, 40, 25, 320, 200, 8, true};
        case 0x0E: return {Kind::kPlanar, 80, 25, 640, 200, 8, true};
        case 0x0F:
        case 0x10: return {Kind::kPlanar, 80, 25, 640, 350, 14, false};
        case 0x11:
        case 0x12: return {Kind::kPlanar, 80, 30, 640, 480, 16, false};
        case 0x13: return {Kind::kLinear256, 40, 25, 320, 200, 8, false};
        default: return {Kind::kNone, 0, 0, 0, 0, 0, false};
    }
}

// When not null, the text services hand their work to this table before they look at the data
// area. The pointer is borrowed, and reset() drops it.
const TextServices* g_services = nullptr;
uint8_t g_colour = 7;  // the colour of the last write with a colour (the BL a caller leaves)

bool hercules_machine() { return video_bus::adapter() == video_bus::Adapter::kHercules; }

// The mode byte is read afresh on each call and nothing is cached, so a program that changes the
// byte itself changes how the next service lays out its pixels.
ModeInfo current() { return mode_info(rd8(kMode)); }

// Called once a service has finished its writes to video memory or registers. Work handed to
// g_services returns without it, and so does a plain cursor move.
void changed() {
    display::touch();
    host().screen_changed();
}

uint16_t text_segment() { return rd8(kMode) == 7 ? 0xB000 : kTextVideoSegment; }

// A cell of the text page: the offset stays inside the adapter's 32 KiB of
// text memory, whatever the row and column (a window may reach past the screen).
uint8_t* cell(uint8_t row, uint8_t column) {
    // Worked case: row 255, column 255 on 80 columns is cell 20655, byte 41310, which the mask
    // brings down to 8542. The cast to 16 bits does no harm first, because 32 KiB divides 64 KiB
    // evenly.
    return block_ptr(text_segment(), uint16_t((row * rd8(kColumns) + column) * 2) & 0x7FFF);
}

// ---- the adapter's registers, as the BIOS programs them ----

void attribute_write(uint8_t index, uint8_t value) {
    // Port 3C0 takes an index and a value in turn, so the order here is fixed. Without this read,
    // an access left half done by a program would make the index land as a value.
    ports::in8(0x3DA);  // the flip-flop to "index"
    ports::out8(0x3C0, index);
    ports::out8(0x3C0, value);
    ports::out8(0x3C0, 0x20);  // the palette back to the display
}

// Fills all 256 entries by one of three rules: for all256 sixteen PC colours, a grey ramp and a
// colour wheel; for cga_style intensity, red, green and blue bits; otherwise the six-bit form.
// Components run from 0 to 63.
void load_dac(bool cga_style, bool all256) {
    // The index is set just once. The DAC moves to the next entry after each third byte written to
    // 3C9, so the loop must send exactly three bytes per entry, in order.
    ports::out8(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3];
        if (all256 && i >= 16) {
            if (i < 32) {  // a grey ramp
                // Entry 16 gives 0, entry 24 gives 8 * 63 / 15 = 33 and entry 31 gives the full
                // 63.
                rgb[0] = rgb[1] = rgb[2] = uint8_t((i - 16) * 63 / 15);
            } else {  // hues round the wheel at three saturations and three levels
                // Each band is 24 hues. Bands 0-2 have level 63, 42 and 21 with low 0; bands 3-5
                // repeat the levels with low 16, 10 and 5, which is paler. Nine bands fill entries
                // 32-247, and the last eight entries begin a tenth.
                const int k = i - 32, hue = k % 24, band = k / 24;
                const int level = 63 - (band % 3) * 21, low = (band / 3) * 16 * level / 63;
                // One component round the wheel: high for a third, falling, low for a third, then
                // rising. Green and blue use the same curve shifted by 8 and 16 hues, which is why
                // h may arrive negative and is wrapped first. Hue 0 gives red alone at the high
                // level; hue 4 gives red and green, a yellow.
                auto ramp = [&](int h) {
                    h = (h % 24 + 24) % 24;
                    if (h < 4) return level;
                    if (h < 8) return level - (h - 4) * (level - low) / 4;
                    if (h < 16) return low;
                    if (h < 20) return low + (h - 16) * (level - low) / 4;
                    return level;
                };
                rgb[0] = uint8_t(ramp(hue));
                rgb[1] = uint8_t(ramp(hue - 8));
                rgb[2] = uint8_t(ramp(hue - 16));
            }
        } else if (cga_style || all256) {
            // Bit 0 blue, 1 green, 2 red, 4 intensity; dark yellow is brown.
            const int bright = (all256 ? (i & 8) : (i & 0x10)) ? 21 : 0;
            rgb[0] = uint8_t((i & 4 ? 42 : 0) + bright);
            // Index 6 gets green 21 instead of 42, so red 42, green 21, blue 0 is brown. With the
            // intensity bit the exception is off, and the result is 63, 63, 21, a bright yellow.
            rgb[1] = uint8_t(((i & 7) == 6 && !bright ? 21 : i & 2 ? 42 : 0) + bright);
            rgb[2] = uint8_t((i & 1 ? 42 : 0) + bright);
        } else {
            // Six bits: 0 blue, 1 green, 2 red at two thirds, 3-5 the same at a third.
            rgb[0] = uint8_t((i & 4 ? 42 : 0) + (i & 0x20 ? 21 : 0));
            // Index 0x14 gives red 42, green 21, blue 0, the same brown as the other form; 0x38
            // gives 21 in all three, a dark grey.
            rgb[1] = uint8_t((i & 2 ? 42 : 0) + (i & 0x10 ? 21 : 0));
            rgb[2] = uint8_t((i & 1 ? 42 : 0) + (i & 0x08 ? 21 : 0));
        }
        for (uint8_t c : rgb) ports::out8(0x3C9, c);
    }
}

// Loads the registers in groups and then describes the picture in vga::g_timing. The caller must
// have ruled out kNone, since the last choice of scan would take it for 256 colours.
void program_vga(uint8_t mode, const ModeInfo& m) {
    using vga::Scan;
    const bool text = m.kind == Kind::kText;
    const bool planar = m.kind == Kind::kPlanar;
    const bool wide = m.width >= 640;
    // Bit 0 of this register places the CRT controller at 3D4 when set and at 3B4 when clear, so
    // it must agree with the crtc port chosen further down.
    ports::out8(0x3C2, mode == 7 ? 0x66 : 0x67);
    auto seq = [](uint8_t i, uint8_t v) {
        ports::out8(0x3C4, i);
        ports::out8(0x3C5, v);
    };
    auto gc = [](uint8_t i, uint8_t v) {
        ports::out8(0x3CE, i);
        ports::out8(0x3CF, v);
    };
    // Bit 3 halves the dot clock for the 320-pixel modes.
    seq(1, wide ? 0x01 : 0x09);
    seq(2, planar || m.kind == Kind::kLinear256 ? 0x0F : 0x03);
    seq(3, 0);
    // Bit 2 turns off odd/even addressing for the planar and 256-colour modes, and bit 3 chains
    // the four planes so that mode 13h sees one byte per pixel.
    seq(4, planar ? 0x06 : m.kind == Kind::kLinear256 ? 0x0E : 0x02);
    // Set/reset, colour compare, rotate and read-plane settings left by a program would distort
    // later memory accesses, so they go back to zero.
    for (uint8_t i = 0; i < 5; ++i) gc(i, 0);
    gc(5, text ? 0x10 : m.kind == Kind::kCga4 ? 0x30 : m.kind == Kind::kLinear256 ? 0x40 : 0x00);
    // Bits 2-3 choose the address window: A0000 for the planar and 256-colour modes, B0000 for
    // mode 7 and B8000 for the rest. Bit 0 selects graphics.
    gc(6, text ? (mode == 7 ? 0x0A : 0x0E) : planar || m.kind == Kind::kLinear256 ? 0x05 : 0x0F);
    gc(7, planar ? 0x0F : 0x00);
    gc(8, 0xFF);

    // Palette registers: the 200-line modes count in intensity, red, green,
    // blue; the others in the six-bit form.
    uint8_t palette[16];
    // Colour 15 becomes 0x17 in the 200-line form and 0x3F in the six-bit form. Colour 6 becomes
    // 0x14 in the latter, because a plain 6 would be dark yellow there. The values must suit the
    // table load_dac fills for the same cga_dac flag.
    for (int i = 0; i < 16; ++i)
        palette[i] = m.cga_dac ? uint8_t(i < 8 ? i : i + 8)
                               : uint8_t(i == 6 ? 0x14 : i < 8 ? i : i + 0x30);
    // Black, then bright cyan, magenta and white, repeated every four registers. This is what
    // set_background_palette would build from the 0x30 that set_mode stores in the palette byte:
    // bit 5 the second set, bit 4 bright.
    if (m.kind == Kind::kCga4) {
        const uint8_t four[4] = {0x00, 0x13, 0x15, 0x17};
        for (int i = 0; i < 16; ++i) palette[i] = four[i & 3];
    } else if (m.kind == Kind::kCga2) {
        for (int i = 0; i < 16; ++i) palette[i] = i ? 0x17 : 0;
    } else if (mode == 7) {
        for (int i = 0; i < 16; ++i) palette[i] = i == 0 ? 0 : i < 8 ? 0x08 : 0x18;
    }
    for (uint8_t i = 0; i < 16; ++i) attribute_write(i, palette[i]);
    attribute_write(0x10, text ? (mode == 7 ? 0x0E : 0x0C) : m.kind == Kind::kLinear256 ? 0x41 : 0x01);
    attribute_write(0x11, 0);
    attribute_write(0x12, 0x0F);
    attribute_write(0x13, text ? 0x08 : 0x00);
    attribute_write(0x14, 0);
    // The mask is applied to every pixel's DAC index, so a value left by a program would hide
    // colours.
    ports::out8(0x3C6, 0xFF);
    load_dac(m.cga_dac, m.kind == Kind::kLinear256);

    // The CRT controller: the cursor's scan lines (its timing registers are
    // not modelled; the picture's size comes with the mode below).
    const uint16_t crtc = mode == 7 ? 0x3B4 : 0x3D4;
    // The cursor covers the two lines above the cell's last one: 13-14 in a 16-line cell, 11-12 in
    // a 14-line cell and 5-6 in an 8-line cell. The registers and the data area get the same pair,
    // the start line in the high byte.
    const uint8_t shape_top = uint8_t(m.cell_height - 3), shape_bottom = uint8_t(m.cell_height - 2);
    ports::out8(crtc, 0x0A);
    ports::out8(uint16_t(crtc + 1), shape_top);
    ports::out8(crtc, 0x0B);
    ports::out8(uint16_t(crtc + 1), shape_bottom);
    wr16(kCursorShape, uint16_t(shape_top << 8 | shape_bottom));
    ports::out8(0x3D8, text ? (wide ? 0x29 : 0x28) : m.kind == Kind::kCga2 ? 0x1E : 0x0A);
    // The same value set_mode stores in the data area, so set_background_palette can change single
    // bits of the stored byte and send it back here.
    ports::out8(0x3D9, m.kind == Kind::kCga2 ? 0x3F : 0x30);

    vga::Timing& t = vga::g_timing;
    t.scan = text ? Scan::kText
                  : m.kind == Kind::kCga2   ? Scan::kCga2
                  : m.kind == Kind::kCga4   ? Scan::kCga4
                  : m.kind == Kind::kPlanar ? Scan::kPlanar
                                            : Scan::kLinear256;
    // Text is measured in cells 8 pixels wide, so mode 7 comes out 640 wide here and not the 720
    // of the table. The height is rows times cell height, 350 for mode 7.
    t.width = text ? uint16_t(m.columns * 8) : m.width;
    t.height = text ? uint16_t(m.rows * m.cell_height) : m.height;
    t.columns = m.columns;
    t.cell_height = m.cell_height;
    t.text_base = mode == 7 ? 0xB0000 : 0xB8000;
}

// The monochrome adapter's text mode, as the BIOS sets mode 7 on it.
void program_hercules_text() {
    constexpr uint8_t kText[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
    // Bit 3 of this port turns the picture on. It stays clear while the twelve CRT controller
    // registers change and is set again afterwards.
    ports::out8(0x3B8, 0x20);
    for (uint8_t i = 0; i < 12; ++i) {
        ports::out8(0x3B4, i);
        ports::out8(0x3B5, kText[i]);
    }
    ports::out8(0x3B8, 0x28);
    wr16(kCursorShape, 0x0B0C);
}

// Takes the mode as a parameter because set_mode calls this before it stores the mode byte;
// text_segment() would still answer for the old mode.
void clear_memory(const ModeInfo& m, uint8_t mode) {
    switch (m.kind) {
        case Kind::kText: {
            uint8_t* p = block_ptr(mode == 7 ? 0xB000 : kTextVideoSegment);
            // 0x4000 cells of two bytes cover the whole 32 KiB that cell() can reach, not just the
            // visible page. Attribute 7 matters because teletype and write_char keep the attribute
            // they find.
            for (int i = 0; i < 0x4000; ++i) {
                p[2 * i] = ' ';
                p[2 * i + 1] = 7;
            }
            break;
        }
        case Kind::kCga2:
        case Kind::kCga4: std::memset(block_ptr(kTextVideoSegment), 0, 0x8000); break;
        case Kind::kPlanar: std::memset(vga::g_planes, 0, sizeof vga::g_planes); break;
        case Kind::kLinear256: std::memset(block_ptr(0xA000), 0, 0x10000); break;
        case Kind::kNone: break;
    }
}

// ---- text in the graphics modes ----

// The shape of `ch`: 8 rows (or the mode's cell height) from the tables the mode uses.
const uint8_t* shape_of(uint8_t ch, const ModeInfo& m) {
    if (m.kind == Kind::kCga2 || m.kind == Kind::kCga4) {
        if (ch < 128) return block_ptr(kRomFont8x8.segment, uint16_t(kRomFont8x8.offset + ch * 8));
        // The table behind this vector begins at code 128, hence the subtraction: code 130 is 16
        // bytes in.
        SegOff t = interrupts::vector(kUpperFontVector);
        return g_ram + ((t.linear().value + uint32_t(ch - 128) * 8) & kLinearMask);
    }
    SegOff t = interrupts::vector(kGraphicsFontVector);
    // The table must have cell_height bytes per code. With 16 lines, code 65 starts at byte 1040.
    return g_ram + ((t.linear().value + uint32_t(ch) * m.cell_height) & kLinearMask);
}

// The byte offset of scan line `line` of text row `row`, column `column`:
// in the bank-interleaved modes from B8000, in the planar ones within a
// plane, in mode 13h from A0000.
uint32_t cell_line(const ModeInfo& m, int row, int line, int column) {
    const int scan = row * m.cell_height + line;
    switch (m.kind) {
        case Kind::kCga2: return uint32_t((scan & 1) * 0x2000 + (scan >> 1) * 80 + column);
        case Kind::kCga4: return uint32_t((scan & 1) * 0x2000 + (scan >> 1) * 80 + column * 2);
        case Kind::kPlanar: return uint32_t(scan * (m.width / 8) + column);
        default: return uint32_t(scan * 320 + column * 8);
    }
}

uint8_t* cga() { return block_ptr(kTextVideoSegment); }
uint8_t* linear256() { return block_ptr(0xA000); }

// Without bit 7 of the colour the whole cell is replaced, so the shape's empty pixels become
// colour 0. With it the shape is combined with what is there, and drawing the same character again
// restores the picture.
void draw_char(const ModeInfo& m, int row, int column, uint8_t ch, uint8_t colour) {
    const uint8_t* shape = shape_of(ch, m);
    const bool xor_mode = colour & 0x80;
    for (int line = 0; line < m.cell_height; ++line) {
        const uint8_t bits = shape[line];
        const uint32_t at = cell_line(m, row, line, column);
        switch (m.kind) {
            case Kind::kCga2: {
                const uint8_t v = colour & 1 ? bits : 0;
                uint8_t& b = cga()[at & 0x7FFF];
                b = xor_mode ? uint8_t(b ^ v) : v;
                break;
            }
            case Kind::kCga4: {
                uint16_t v = 0;
                // Each shape bit widens to two pixel bits, leftmost pixel highest. Bits 0xC0 in
                // colour 2 give 0xA000, and the high byte goes to the lower address because the
                // left pixels come first in memory.
                for (int i = 0; i < 8; ++i)
                    if (bits >> (7 - i) & 1) v = uint16_t(v | (colour & 3) << (14 - 2 * i));
                uint8_t* b = cga() + (at & 0x7FFF);
                const uint8_t hi = uint8_t(v >> 8), lo = uint8_t(v);
                b[0] = xor_mode ? uint8_t(b[0] ^ hi) : hi;
                b[1] = xor_mode ? uint8_t(b[1] ^ lo) : lo;
                break;
            }
            case Kind::kPlanar:
                // Each plane holds one bit of the colour: colour 5 puts the shape in planes 0 and
                // 2 and, without the exclusive bit, clears it from planes 1 and 3.
                for (int p = 0; p < vga::kPlanes; ++p) {
                    const uint8_t v = colour >> p & 1 ? bits : 0;
                    uint8_t& b = vga::g_planes[p][at & 0xFFFF];
                    b = xor_mode ? uint8_t(b ^ v) : v;
                }
                break;
            default:
                for (int i = 0; i < 8; ++i) {
                    uint8_t& b = linear256()[(at + uint32_t(i)) & 0xFFFF];
                    const uint8_t v = bits >> (7 - i) & 1 ? colour : 0;
                    b = xor_mode ? uint8_t(b ^ v) : v;
                }
                break;
        }
    }
}

// The bits of a cell's scan line: a pixel counts when it is not colour 0.
uint8_t cell_bits(const ModeInfo& m, int row, int line, int column) {
    // Undoes draw_char's widening but drops the colour, so a character is recognised in any colour
    // except 0. In the 4-colour mode the word 0xA000 gives back 0xC0.
    const uint32_t at = cell_line(m, row, line, column);
    switch (m.kind) {
        case Kind::kCga2: return cga()[at & 0x7FFF];
        case Kind::kCga4: {
            const uint16_t v = uint16_t(cga()[at & 0x7FFF] << 8 | cga()[(at + 1) & 0x7FFF]);
            uint8_t bits = 0;
            for (int i = 0; i < 8; ++i)
                if (v >> (14 - 2 * i) & 3) bits = uint8_t(bits | 0x80 >> i);
            return bits;
        }
        case Kind::kPlanar:
            return uint8_t(vga::g_planes[0][at & 0xFFFF] | vga::g_planes[1][at & 0xFFFF] |
                           vga::g_planes[2][at & 0xFFFF] | vga::g_planes[3][at & 0xFFFF]);
        default: {
            uint8_t bits = 0;
            for (int i = 0; i < 8; ++i)
                if (linear256()[(at + uint32_t(i)) & 0xFFFF]) bits = uint8_t(bits | 0x80 >> i);
            return bits;
        }
    }
}

// Text row `to` takes row `from`'s pixels in columns left..right.
void copy_cell_row(const ModeInfo& m, int to, int from, int left, int right) {
    // Both columns are inclusive. The address is worked out per scan line because neighbouring
    // lines may lie in different banks. Planes and mode 13h offsets are not wrapped, so the caller
    // must have clipped the window to the screen.
    const int n = right - left + 1;
    for (int line = 0; line < m.cell_height; ++line) {
        const uint32_t d = cell_line(m, to, line, left), s = cell_line(m, from, line, left);
        switch (m.kind) {
            case Kind::kCga2: std::memmove(cga() + (d & 0x7FFF), cga() + (s & 0x7FFF), size_t(n)); break;
            case Kind::kCga4: std::memmove(cga() + (d & 0x7FFF), cga() + (s & 0x7FFF), size_t(n) * 2); break;
            case Kind::kPlanar:
                for (auto& plane : vga::g_planes) std::memmove(plane + d, plane + s, size_t(n));
                break;
            default: std::memmove(linear256() + d, linear256() + s, size_t(n) * 8); break;
        }
    }
}

void fill_cell_row(const ModeInfo& m, int row, int left, int right, uint8_t colour) {
    const int n = right - left + 1;
    for (int line = 0; line < m.cell_height; ++line) {
        const uint32_t d = cell_line(m, row, line, left);
        switch (m.kind) {
            case Kind::kCga2: std::memset(cga() + (d & 0x7FFF), colour & 1 ? 0xFF : 0, size_t(n)); break;
            // Multiplying by 0x55 repeats the two colour bits across the byte: colour 2 becomes
            // 0xAA, four pixels. A fill ignores the exclusive bit here.
            case Kind::kCga4: std::memset(cga() + (d & 0x7FFF), (colour & 3) * 0x55, size_t(n) * 2); break;
            case Kind::kPlanar:
                for (int p = 0; p < vga::kPlanes; ++p)
                    std::memset(vga::g_planes[p] + d, colour >> p & 1 ? 0xFF : 0, size_t(n));
                break;
            default: std::memset(linear256() + d, colour, size_t(n) * 8); break;
        }
    }
}

// Rows of the window from `top` to `bottom` moved `lines` rows up (lines
// negative: down), the rows left behind filled with blanks in attr. Each row
// of the window is a run of cells, and a window as wide as the screen is one
// run from its top to its bottom.
void scroll(int lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    // Another implementation gets the window unclipped and the sign of lines unchanged; clipping
    // applies only to the BIOS's own path.
    if (g_services) return g_services->scroll(lines, attr, top, left, bottom, right);
    TextGeometry g = geometry();
    if (right >= g.columns) right = uint8_t(g.columns - 1);
    if (bottom >= g.rows) bottom = uint8_t(g.rows - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int moved = lines < 0 ? -lines : lines;
    // Worked case: rows 5-14 moved up by 3 have height 10 and kept 7. Rows 8-14 go to rows 5-11,
    // and 12-14 are blanked. Moved down by 3, rows 5-11 go to 8-14 and 5-7 are blanked. Zero
    // lines, or more than the height, keep nothing, so the whole window is blanked.
    const int kept = moved == 0 || moved > height ? 0 : height - moved;  // rows that keep a row's text
    const int first_kept = lines > 0 ? top : top + (height - kept);
    const int from = lines > 0 ? top + (height - kept) : top;
    const int blank_first = lines > 0 ? top + kept : top;
    const ModeInfo m = current();
    if (m.kind != Kind::kText && m.kind != Kind::kNone) {
        if (lines > 0) {
            // Upwards the top row is copied first, downwards the bottom row first. The other order
            // would overwrite rows that still have to be read.
            for (int r = 0; r < kept; ++r) copy_cell_row(m, first_kept + r, from + r, left, right);
        } else {
            for (int r = kept - 1; r >= 0; --r) copy_cell_row(m, first_kept + r, from + r, left, right);
        }
        for (int r = blank_first; r < blank_first + height - kept; ++r) fill_cell_row(m, r, left, right, attr);
        changed();
        return;
    }
    const size_t width = size_t(right - left + 1) * 2;
    // Full-width rows follow each other in memory, so one memmove does it and copes with the
    // overlap itself. A narrower window must go row by row, or the cells beside it would move too.
    if (left == 0 && right == g.columns - 1) {
        if (kept) std::memmove(cell(uint8_t(first_kept), 0), cell(uint8_t(from), 0), width * size_t(kept));
    } else if (lines > 0) {
        for (int r = 0; r < kept; ++r)
            std::memmove(cell(uint8_t(first_kept + r), left), cell(uint8_t(from + r), left), width);
    } else {
        for (int r = kept - 1; r >= 0; --r)
            std::memmove(cell(uint8_t(first_kept + r), left), cell(uint8_t(from + r), left), width);
    }
    for (int r = blank_first; r < blank_first + height - kept; ++r) {
        uint8_t* d = cell(uint8_t(r), left);
        for (size_t c = 0; c < width; c += 2) {
            d[c] = ' ';
            d[c + 1] = attr;
        }
    }
    changed();
}

// Characters written in the graphics modes, from the cursor on.
void draw_run(const uint8_t* chars, int n, bool repeat, uint8_t colour) {
    // The colour is remembered even if nothing is drawn, for later write_char and teletype calls.
    // The run stops at the right edge, unlike the text modes, where it continues on the next row.
    // A cursor row below the screen draws nothing.
    const ModeInfo m = current();
    g_colour = colour;
    const int row = cursor_row(), column = cursor_column();
    for (int i = 0; i < n && column + i < m.columns; ++i)
        if (row < m.rows) draw_char(m, row, column + i, repeat ? chars[0] : chars[i], colour);
    changed();
}

}  // namespace

void reset() {
    // The shape tables of read-only memory, and the 1Fh table in low memory
    // as a resident graphics-character loader leaves it.
    std::memcpy(block_ptr(kRomFont8x8.segment, kRomFont8x8.offset), fonts::kFont8x8, 128 * 8);
    std::memcpy(block_ptr(kVideoRomSegment, kRom8x8), fonts::kFont8x8, sizeof fonts::kFont8x8);
    std::memcpy(block_ptr(kVideoRomSegment, kRom8x14), fonts::kFont8x14, sizeof fonts::kFont8x14);
    std::memcpy(block_ptr(kVideoRomSegment, kRom8x16), fonts::kFont8x16, sizeof fonts::kFont8x16);
    // The upper half of the font starts 1024 bytes in and is copied to its own table, matching
    // shape_of, which counts from code 128.
    std::memcpy(block_ptr(kUpperFont8x8.segment, kUpperFont8x8.offset), fonts::kFont8x8 + 128 * 8,
                128 * 8);
    interrupts::set_vector(kUpperFontVector, kUpperFont8x8);
    interrupts::set_vector(kGraphicsFontVector, SegOff{kVideoRomSegment, kRom8x8});
    // Text services must therefore be installed after reset, not before it.
    g_services = nullptr;
    g_colour = 7;
}

void set_mode(uint8_t mode) {
    const bool keep = mode & 0x80;
    mode &= 0x7F;
    // The replacement comes before the lookup, so on this machine even an unlisted mode number
    // sets mode 7.
    if (hercules_machine()) mode = 7;
    const ModeInfo m = mode_info(mode);
    // Nothing has been written yet, so a refused mode leaves the adapter, the memory and the data
    // area as they were.
    if (m.kind == Kind::kNone) return;
    if (hercules_machine())
        program_hercules_text();
    else
        program_vga(mode, m);
    if (!keep) clear_memory(m, mode);
    // Bit 7 has been stripped by now. Stored with the byte, it would make current() find no such
    // mode.
    wr8(kMode, mode);
    wr8(kColumns, m.columns);
    wr8(kRowsMinus1, uint8_t(m.rows - 1));
    wr8(kCharHeight, m.cell_height);
    // Text pages take columns x rows x 2 bytes, 4000 for 80 x 25.
    wr16(kPageSize, uint16_t(m.kind == Kind::kText ? m.columns * m.rows * 2 : 0x4000));
    wr16(kCrtcPort, mode == 7 ? 0x3B4 : 0x3D4);
    wr8(kModeControl, m.kind == Kind::kText ? (m.columns == 80 ? 0x29 : 0x28) : 0x0A);
    wr8(kCgaPalette, m.kind == Kind::kCga2 ? 0x3F : 0x30);
    // The table must match the cell height, because shape_of steps through it by that many bytes.
    // The 2- and 4-colour modes do not draw from this vector.
    const uint16_t font = m.cell_height == 14 ? kRom8x14 : m.cell_height == 16 ? kRom8x16 : kRom8x8;
    interrupts::set_vector(kGraphicsFontVector, SegOff{kVideoRomSegment, font});
    g_colour = m.kind == Kind::kCga2 ? 1 : m.kind == Kind::kCga4 ? 3 : 7;
    // The cursor goes home in the data area whoever is drawing text.
    wr8(kCursor, 0);
    wr8(Linear{kCursor.value + 1}, 0);
    changed();
}

uint8_t video_mode() { return rd8(kMode); }

TextGeometry geometry() {
    if (g_services) return g_services->geometry();
    return TextGeometry{rd8(kColumns), uint8_t(rd8(kRowsMinus1) + 1)};
}

// Looks only at the mode byte and not at installed text services, so callers that care about those
// test g_services first.
bool graphics_mode() {
    const Kind k = current().kind;
    return k != Kind::kText && k != Kind::kNone;
}

// The position is stored without a range check. Writers deal with a cursor off the screen
// themselves: teletype pulls it back, the text loops stop at the last cell and draw_run skips it.
void set_cursor_pos(uint8_t row, uint8_t column) {
    if (g_services) return g_services->set_cursor_pos(row, column);
    wr8(kCursor, column);
    wr8(Linear{kCursor.value + 1}, row);
}

uint8_t cursor_row() { return g_services ? g_services->cursor_row() : rd8(Linear{kCursor.value + 1}); }
uint8_t cursor_column() { return g_services ? g_services->cursor_column() : rd8(kCursor); }

void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
    scroll(lines, attr, top, left, bottom, right);
}

void scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right) {
    scroll(-int(lines), attr, top, left, bottom, right);
}

void write_chars_attr(const uint8_t* chars, int n, uint8_t attr) {
    if (g_services) {
        // The installed table writes at its own cursor and takes no attribute, so the cursor is
        // moved for each character and put back at the end; attr has no effect on this path.
        const uint8_t row = cursor_row(), column = cursor_column();
        for (int i = 0; i < n; ++i) {
            g_services->set_cursor_pos(row, uint8_t(column + i));
            g_services->write(chars[i], 1);
        }
        g_services->set_cursor_pos(row, column);
        return;
    }
    if (graphics_mode()) return draw_run(chars, n, false, attr);
    TextGeometry g = geometry();
    const int pos = cursor_row() * g.columns + cursor_column();
    // Cells count on from row to row, so a long run wraps at the right edge and ends at the last
    // cell. From row 24, column 78 of an 80 x 25 screen only two characters fit.
    for (int i = 0; i < n && pos + i < g.columns * g.rows; ++i) {
        uint8_t* p = block_ptr(text_segment(), uint16_t((pos + i) * 2));
        p[0] = chars[i];
        p[1] = attr;
    }
    changed();
}

void write_char_attr(uint8_t ch, uint8_t attr, uint16_t count) {
    if (g_services) return g_services->write(ch, count);
    if (graphics_mode()) return draw_run(&ch, count, true, attr);
    TextGeometry g = geometry();
    int pos = cursor_row() * g.columns + cursor_column();
    for (int i = 0; i < count && pos < g.columns * g.rows; ++i, ++pos) {
        uint8_t* p = block_ptr(text_segment(), uint16_t(pos * 2));
        p[0] = ch;
        p[1] = attr;
    }
    changed();
}

void write_char(uint8_t ch, uint16_t count) {
    if (g_services) return g_services->write(ch, count);
    if (graphics_mode()) return draw_run(&ch, count, true, g_colour);
    TextGeometry g = geometry();
    int pos = cursor_row() * g.columns + cursor_column();
    // Only the character byte of each cell changes; its attribute stays.
    for (int i = 0; i < count && pos < g.columns * g.rows; ++i, ++pos)
        block_ptr(text_segment(), uint16_t(pos * 2))[0] = ch;
    changed();
}

uint16_t read_char_attr() {
    if (g_services) return g_services->read_char_attr();
    if (!graphics_mode()) {
        const uint8_t* p = cell(cursor_row(), cursor_column());
        return uint16_t(p[0] | p[1] << 8);
    }
    // The code fills the low byte, and widening leaves the attribute byte 0.
    return cell_char(cursor_row(), cursor_column());
}

void teletype(uint8_t ch) {
    TextGeometry g = geometry();
    uint8_t row = cursor_row(), col = cursor_column();
    // Only the local copies are corrected; the stored cursor changes when one of the
    // set_cursor_pos calls below runs.
    if (row >= g.rows) row = uint8_t(g.rows - 1);  // a cursor placed off the screen
    if (col >= g.columns) col = uint8_t(g.columns - 1);
    const bool graphics = !g_services && graphics_mode();
    switch (ch) {
        case 7: return;
        case 8:
            // Backspace moves without erasing and stops at column 0; it does not climb to the row
            // above.
            if (col > 0) set_cursor_pos(row, uint8_t(col - 1));
            return;
        case 13: set_cursor_pos(row, 0); return;
        case 10:
            host().shown_line_feed();
            if (row + 1 < g.rows) {
                set_cursor_pos(uint8_t(row + 1), col);
            } else {
                // In a text mode the new bottom row takes the attribute of the cell at the cursor,
                // so a coloured screen keeps its background through line feeds.
                const uint8_t fill = graphics || g_services ? 0 : cell(row, col)[1];
                scroll_up(1, fill, 0, 0, uint8_t(g.rows - 1), uint8_t(g.columns - 1));
            }
            return;
        default: break;
    }
    if (g_services || graphics) {
        write_char(ch);
    } else {
        cell(row, col)[0] = ch;
        changed();
    }
    // The host hears of characters written and of line feeds, but not of BEL, BS or CR, nor of the
    // wrap that follows here.
    host().shown_char(ch);
    // The wrap happens at once: a character in the last cell of the screen scrolls it, and the
    // cursor ends at column 0 of the bottom row. This scroll fills with attribute 7 in text modes,
    // whereas a line feed uses the cell's own.
    if (++col >= g.columns) {
        col = 0;
        if (++row >= g.rows) {
            row = uint8_t(g.rows - 1);
            scroll_up(1, graphics || g_services ? 0 : 7, 0, 0, row, uint8_t(g.columns - 1));
        }
    }
    set_cursor_pos(row, col);
}

void set_background_palette(uint8_t subfunction, uint8_t value) {
    if (hercules_machine()) return;
    const ModeInfo m = current();
    // Turns a PC colour of four bits into palette register form. Bright red, 12, becomes 0x14 in
    // the 200-line modes and 0x3C in the others, to suit the DAC contents load_dac left. Bit 4 of
    // the value is ignored here.
    auto six_bit = [&](uint8_t irgb) {
        const uint8_t c = irgb & 7;
        return m.cga_dac ? uint8_t(c | (irgb & 8 ? 0x10 : 0)) : uint8_t(c | (irgb & 8 ? 0x38 : 0));
    };
    uint8_t cga = rd8(kCgaPalette);
    if (subfunction == 0) {
        // Bits 5-7 of the stored byte survive, so changing the background does not lose the set
        // chosen by subfunction 1.
        cga = uint8_t((cga & 0xE0) | (value & 0x1F));
        attribute_write(0x11, six_bit(value));
        // In the graphics modes colour 0 is the background, so register 0 follows the border. In
        // text modes only the border changes.
        if (m.kind != Kind::kText && m.kind != Kind::kNone) {
            attribute_write(0, six_bit(value));
        }
        if (m.kind == Kind::kCga4) {
            // Bit 4: the bright set of the foreground colours.
            for (uint8_t i = 1; i < 4; ++i) {
                // The registers are read back and only bit 4 is replaced, which keeps whichever
                // set of hues they hold.
                const uint8_t v = uint8_t((vga::g_regs.attr[i] & ~0x10) | (value & 0x10));
                attribute_write(i, v);
            }
        }
    } else if (subfunction == 1 && m.kind == Kind::kCga4) {
        cga = uint8_t((cga & ~0x20) | (value & 1 ? 0x20 : 0));
        const uint8_t bright = cga & 0x10;
        // Value 0 gives registers 2, 4, 6 (green, red, brown) and value 1 gives 3, 5, 7 (cyan,
        // magenta, white). The brightness comes from the stored byte, so it outlasts a change of
        // set.
        for (uint8_t i = 1; i < 4; ++i) attribute_write(i, uint8_t((2 * i + (value & 1)) | bright));
    }
    wr8(kCgaPalette, cga);
    ports::out8(0x3D9, cga);
    changed();
}

void set_palette_register(uint8_t index, uint8_t value) {
    // Registers 0x10 and 0x12-0x14 hold the attribute controller's mode and other settings rather
    // than colours, so they cannot be reached from here.
    if (hercules_machine() || (index > 15 && index != 0x11)) return;
    attribute_write(index, value);
    changed();
}

void set_all_palette_registers(const uint8_t* seventeen) {
    if (hercules_machine()) return;
    for (uint8_t i = 0; i < 16; ++i) attribute_write(i, seventeen[i]);
    attribute_write(0x11, seventeen[16]);
    changed();
}

void write_pixel(uint16_t column, uint16_t row, uint8_t colour) {
    const ModeInfo m = current();
    // A pixel outside the picture is dropped before any address is formed, which is why the
    // accesses below need no masks.
    if (m.kind == Kind::kText || m.kind == Kind::kNone || column >= m.width || row >= m.height) return;
    const bool xor_mode = colour & 0x80;
    switch (m.kind) {
        case Kind::kCga2:
        case Kind::kCga4: {
            const int bpp = m.kind == Kind::kCga2 ? 1 : 2;
            uint8_t& b = cga()[(row & 1) * 0x2000 + (row >> 1) * 80 + column * bpp / 8];
            // In the 4-colour mode column 5 lies in byte 1 of its line: the shift is 8 - 2 - 2 = 4
            // and the mask 0x30. The mask also strips the exclusive bit from the colour.
            const int shift = 8 - bpp - (column * bpp) % 8;
            const uint8_t mask = uint8_t(((1 << bpp) - 1) << shift);
            const uint8_t v = uint8_t((colour << shift) & mask);
            b = xor_mode ? uint8_t(b ^ v) : uint8_t((b & ~mask) | v);
            break;
        }
        case Kind::kPlanar: {
            const uint32_t at = uint32_t(row) * (m.width / 8) + column / 8;
            const uint8_t bit = uint8_t(0x80 >> (column & 7));
            for (int p = 0; p < vga::kPlanes; ++p) {
                uint8_t& b = vga::g_planes[p][at];
                const uint8_t v = colour >> p & 1 ? bit : 0;
                b = xor_mode ? uint8_t(b ^ v) : uint8_t((b & ~bit) | v);
            }
            break;
        }
        default: {
            uint8_t& b = linear256()[uint32_t(row) * 320 + column];
            b = xor_mode ? uint8_t(b ^ colour) : colour;
            break;
        }
    }
    changed();
}

uint8_t read_pixel(uint16_t column, uint16_t row) {
    const ModeInfo m = current();
    if (m.kind == Kind::kText || m.kind == Kind::kNone || column >= m.width || row >= m.height) return 0;
    switch (m.kind) {
        case Kind::kCga2:
        case Kind::kCga4: {
            const int bpp = m.kind == Kind::kCga2 ? 1 : 2;
            const uint8_t b = cga()[(row & 1) * 0x2000 + (row >> 1) * 80 + column * bpp / 8];
            return uint8_t(b >> (8 - bpp - (column * bpp) % 8) & ((1 << bpp) - 1));
        }
        case Kind::kPlanar: {
            const uint32_t at = uint32_t(row) * (m.width / 8) + column / 8;
            uint8_t c = 0;
            // Collects one bit per plane, plane 0 as the lowest, the reverse of write_pixel.
            for (int p = 0; p < vga::kPlanes; ++p)
                if (vga::g_planes[p][at] & (0x80 >> (column & 7))) c = uint8_t(c | 1 << p);
            return c;
        }
        default: return linear256()[uint32_t(row) * 320 + column];
    }
}

uint8_t cell_char(uint8_t row, uint8_t column) {
    if (g_services) return g_services->cell_char(row, column);
    const ModeInfo m = current();
    if (m.kind == Kind::kText || m.kind == Kind::kNone) return cell(row, column)[0];
    // A graphics mode: the code whose shape the cell shows, as the read service finds it.
    if (row >= m.rows || column >= m.columns) return 0;
    // Sixteen bytes hold the tallest cell in mode_info; a mode with taller cells would need more.
    uint8_t bits[16];
    for (int line = 0; line < m.cell_height; ++line) bits[line] = cell_bits(m, row, line, column);
    // Codes are tried from 0 upwards, so when two shapes are the same the lower code is reported.
    // A return of 0 can therefore mean code 0 or no match.
    for (int ch = 0; ch < 256; ++ch)
        if (std::memcmp(bits, shape_of(uint8_t(ch), m), m.cell_height) == 0) return uint8_t(ch);
    return 0;
}
uint8_t cell_attr(uint8_t row, uint8_t column) {
    return g_services || graphics_mode() ? 0 : cell(row, column)[1];
}

// The pointer is kept, not the table's contents, so the table must outlive its use. All its
// functions have to be set, because the services test only the table pointer before calling
// through it.
void install_text_services(const TextServices* services) { g_services = services; }

}  // namespace platform::bios
