// The mode-8 adapter's own video services.
#include "screen/mode8.hpp"

#include <cstring>

#include "platform/bios_video.hpp"
#include "platform/display.hpp"
#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"

namespace screen::mode8 {
namespace {

namespace bios = platform::bios;
using platform::Linear;

constexpr uint16_t kCrtcIndex = 0x3B4, kCrtcData = 0x3B5, kModeControl = 0x3B8, kConfig = 0x3BF;
constexpr uint32_t kPage0 = 0xB0000, kPage1 = 0xB8000;
constexpr uint32_t kBank = 0x2000;

// hide_cursor and show_cursor return at once while this is false, which keeps them from inverting
// bytes of text memory.
bool g_active = false;
// May lie outside the 90 x 43 cells, since set_cursor stores any position; code that touches the
// cursor's cell checks it with on_screen first.
uint8_t g_row = 0, g_column = 0;
// True while the cursor's cell counts as inverted. It has to stay in step with the pixels, because
// inverting is its own inverse and one call too many would leave the cell reversed.
bool g_cursor_shown = false;

void changed() {
    platform::display::touch();
    platform::host().screen_changed();
}

void crtc(const uint8_t (&values)[12]) {
    for (uint8_t i = 0; i < 12; ++i) {
        platform::ports::out8(kCrtcIndex, i);
        platform::ports::out8(kCrtcData, values[i]);
    }
}

// A word written inverted reads back inverted: the memory is there.
bool answers(uint32_t linear) {
    const Linear a{linear};
    // The word found here is put back afterwards, so probing does not disturb the memory's
    // contents.
    const uint16_t was = platform::rd16(a);
    platform::wr16(a, uint16_t(~was));
    const bool there = platform::rd16(a) == uint16_t(~was);
    platform::wr16(a, was);
    return there;
}

bool on_screen(int row, int column) { return row >= 0 && row < kRows && column >= 0 && column < kColumns; }

// The byte of scan line `line` (0-7) of a cell.
uint8_t& cell_byte(int row, int column, int line) {
    const uint32_t at = kPage0 + uint32_t(line & 3) * kBank + uint32_t(180 * row + (line >= 4 ? 90 : 0) + column);
    return platform::g_ram[at];
}

void invert_cursor() {
    if (!on_screen(g_row, g_column)) return;
    for (int line = 0; line < 8; ++line) cell_byte(g_row, g_column, line) ^= 0xFF;
}

void set_cursor(uint8_t row, uint8_t column) {
    // The old cell must be restored before the position changes, as invert_cursor works on
    // whatever g_row and g_column hold at that moment.
    hide_cursor();
    g_row = row;
    g_column = column;
    show_cursor();
    changed();
}

uint8_t cursor_row() { return g_row; }
uint8_t cursor_column() { return g_column; }
bios::TextGeometry geometry() { return bios::TextGeometry{kColumns, kRows}; }

void copy_row(int to, int from, int left, int right) {
    // A scan line's bytes are contiguous only within its own bank, so a text row takes eight
    // separate moves; left and right are both included.
    for (int line = 0; line < 8; ++line)
        std::memmove(&cell_byte(to, left, line), &cell_byte(from, left, line), size_t(right - left + 1));
}
void clear_row(int row, int left, int right) {
    for (int line = 0; line < 8; ++line) std::memset(&cell_byte(row, left, line), 0, size_t(right - left + 1));
}

// Any count but 0 moves exactly one row; attributes are not used.
void scroll(int lines, uint8_t, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    if (right >= kColumns) right = kColumns - 1;
    if (bottom >= kRows) bottom = kRows - 1;
    if (top > bottom || left > right) return;
    // With the cursor still shown, its inverted cell would be copied along with the text and stay
    // reversed in the new row.
    hide_cursor();
    if (lines == 0) {
        for (int r = top; r <= bottom; ++r) clear_row(r, left, right);
    } else if (lines > 0) {
        for (int r = top; r < bottom; ++r) copy_row(r, r + 1, left, right);
        clear_row(bottom, left, right);
    } else {
        // Working from the bottom up reads each row before it is overwritten; the upward scroll
        // runs from the top for the same reason.
        for (int r = bottom; r > top; --r) copy_row(r, r - 1, left, right);
        clear_row(top, left, right);
    }
    show_cursor();
    changed();
}

// The shape goes into the cell at the cursor; colours and the count are not used.
void write(uint8_t ch, uint16_t) {
    hide_cursor();
    if (on_screen(g_row, g_column)) {
        // Codes from 128 are looked up through the interrupt vector at each write, so shapes that
        // VDU 23 stores in that table show in later writes. Code 200 uses entry 200 & 127 = 72, at
        // byte 576 of the table.
        const platform::SegOff table =
            ch < 128 ? bios::kRomFont8x8 : platform::interrupts::vector(bios::kUpperFontVector);
        const uint32_t base = table.linear().value + uint32_t(ch & 127) * 8;
        for (int line = 0; line < 8; ++line)
            cell_byte(g_row, g_column, line) = platform::rd8(Linear{base + uint32_t(line)});
    }
    show_cursor();
    changed();
}

uint16_t read_char_attr() { return 0; }  // 08h does nothing here

// The code whose 8 x 8 shape the cell holds (0 when none): the cursor's
// inversion is undone first, so the cell under it reads as its character.
uint8_t cell_char(uint8_t row, uint8_t column) {
    if (!on_screen(row, column)) return 0;
    const uint8_t invert = g_cursor_shown && row == g_row && column == g_column ? 0xFF : 0;
    uint8_t bits[8];
    for (int line = 0; line < 8; ++line) bits[line] = uint8_t(cell_byte(row, column, line) ^ invert);
    // The search goes upwards and stops at the first match, so codes that share a shape read back
    // as the lowest of them.
    for (int ch = 0; ch < 256; ++ch) {
        const platform::SegOff table =
            ch < 128 ? bios::kRomFont8x8 : platform::interrupts::vector(bios::kUpperFontVector);
        const uint32_t base = table.linear().value + uint32_t(ch & 127) * 8;
        int line = 0;
        while (line < 8 && platform::rd8(Linear{base + uint32_t(line)}) == bits[line]) ++line;
        if (line == 8) return uint8_t(ch);
    }
    return 0;
}

const bios::TextServices kServices{set_cursor, cursor_row,     cursor_column, geometry,
                                   scroll,     write,          read_char_attr, cell_char};

}  // namespace

bool detect() {
    platform::ports::out8(kConfig, 0);
    // Memory that answers even with 0 written cannot be this adapter's second page; a test made
    // only after writing 3 would not tell the two apart.
    if (answers(kPage1)) return false;  // another adapter owns that memory
    platform::ports::out8(kConfig, 3);
    if (!answers(kPage1)) return false;
    platform::ports::out8(kConfig, 1);  // graphics allowed, second page off
    return true;
}

void to_graphics() {
    static constexpr uint8_t kGraphics[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
    platform::ports::out8(kModeControl, 0x02);
    crtc(kGraphics);
    // 0x4000 words are 32 KiB, all four banks, including the scan lines below the last text row.
    for (uint32_t i = 0; i < 0x4000; ++i) platform::wr16(Linear{kPage0 + 2 * i}, 0);
    platform::ports::out8(kModeControl, 0x0A);
    // Must be set before show_cursor, which otherwise does nothing. The shown flag starts false
    // because the cleared memory holds no inverted cell.
    g_active = true;
    g_row = g_column = 0;
    g_cursor_shown = false;
    bios::install_text_services(&kServices);
    show_cursor();
    changed();
}

void to_text() {
    static constexpr uint8_t kText[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
    // The services go first, and the flags with them, because text mode uses the same memory at
    // kPage0 and a cursor inversion there would damage characters.
    bios::install_text_services(nullptr);
    g_active = false;
    g_cursor_shown = false;
    platform::ports::out8(kModeControl, 0x20);
    crtc(kText);
    // 2000 words are the 80 x 25 text cells, each a space (0x20) with attribute 0x07.
    for (uint32_t i = 0; i < 2000; ++i) platform::wr16(Linear{kPage0 + 2 * i}, 0x0720);
    platform::ports::out8(kModeControl, 0x28);
    changed();
}

bool active() { return g_active; }

void hide_cursor() {
    // Hides do not nest: a second one has no effect, and a single show brings the cursor back.
    if (!g_active || !g_cursor_shown) return;
    invert_cursor();
    g_cursor_shown = false;
}

void show_cursor() {
    if (!g_active || g_cursor_shown) return;
    invert_cursor();
    g_cursor_shown = true;
}

void write_pixel(int column, int row, uint8_t colour, uint8_t action) {
    // Pixels reach row 347, while the text cells end at 43 * 8 - 1 = 343, so scrolls and
    // fill_window leave the last four lines alone.
    if (column < 0 || column >= 720 || row < 0 || row >= 348) return;
    // Column 100, row 10: bank 2, byte 2 * 90 + 12 = 192 within it, bit 0x80 >> 4 = 0x08. The
    // cursor is not hidden here, so callers do that around their drawing.
    uint8_t& b = platform::g_ram[kPage0 + uint32_t(row & 3) * kBank + uint32_t((row >> 2) * 90 + (column >> 3))];
    const uint8_t bit = uint8_t(0x80 >> (column & 7));
    // Action 0 looks at bit 0 alone, the others at the whole number: colour 3 sets the pixel under
    // action 0, but counts as not 1 under actions 1 to 3.
    const bool one = colour == 1;
    switch (action & 3) {
        case 0: b = colour & 1 ? uint8_t(b | bit) : uint8_t(b & ~bit); break;
        case 1: if (one) b |= bit; break;
        case 2: if (!one) b &= uint8_t(~bit); break;
        default: if (one) b ^= bit; break;
    }
    changed();
}

uint8_t read_pixel(int column, int row) {
    if (column < 0 || column >= 720 || row < 0 || row >= 348) return 0;
    // Reads the byte as it stands, so a pixel under a shown cursor comes back inverted, unlike in
    // cell_char.
    const uint8_t b = platform::g_ram[kPage0 + uint32_t(row & 3) * kBank + uint32_t((row >> 2) * 90 + (column >> 3))];
    return b & (0x80 >> (column & 7)) ? 1 : 0;
}

void fill_window(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t value) {
    if (right >= kColumns) right = kColumns - 1;
    if (bottom >= kRows) bottom = kRows - 1;
    if (top > bottom || left > right) return;
    hide_cursor();
    for (int r = top; r <= bottom; ++r)
        for (int line = 0; line < 8; ++line) std::memset(&cell_byte(r, left, line), value, size_t(right - left + 1));
    show_cursor();
    changed();
}

// Only the records are reset: no port is written and the pixels stay as they are.
void reset() {
    if (g_active) bios::install_text_services(nullptr);
    g_active = false;
    g_row = g_column = 0;
    g_cursor_shown = false;
}

}  // namespace screen::mode8
