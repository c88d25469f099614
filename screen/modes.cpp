// Screen modes: MODE and VDU 22 with their reset of the screen state, the
// current-mode record, the palettes of VDU 19 and 20, and VDU 23's
// character shapes and display controller write.
#include "screen/modes.hpp"

#include "core/execution.hpp"
#include "editions/edition.hpp"
#include "platform/bios_video.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "program/tokens.hpp"
#include "screen/graphics.hpp"
#include "screen/mode8.hpp"
#include "screen/mode_table.hpp"
#include "screen/vdu.hpp"
#include "values/evaluator.hpp"

namespace screen {

CurrentMode g_mode;

const uint8_t kDefaultPalette[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x38,
                                     0x09, 0x12, 0x1B, 0x24, 0x2D, 0x36, 0x3F, 0x00};
const uint8_t kPhysicalColour[16] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07,
                                     0x38, 0x24, 0x12, 0x36, 0x09, 0x2D, 0x1B, 0x3F};

namespace {

namespace bios = platform::bios;

uint16_t g_crtc_port = 0x3D4;  // the display controller VDU 23 writes, chosen at start

void copy_row(uint8_t n) {
    g_mode.row = mode_table()[n];
    const ModeRow& r = g_mode.row;
    g_mode.bank_span = uint32_t(r.bank_size) * r.banks;
    g_mode.bank_wrap = g_mode.bank_span - r.bytes_per_row;
    g_mode.pixels_per_byte = r.bits_per_pixel ? uint8_t(8 / r.bits_per_pixel) : 0;
    uint8_t log2 = 0;
    while (log2 < 3 && (1u << log2) < g_mode.pixels_per_byte) ++log2;
    g_mode.pixels_per_byte_log2 = r.bits_per_pixel ? log2 : 0;
}

// As VDU 12 without the printer's form feed: attribute 0 in the graphics
// modes, the text attribute in the others; no scroll is left pending.
void clear_text_window() {
    const bool graphics = g_mode.row.x_scale && g_mode.number != 9;
    const uint8_t attr = graphics ? 0 : g_vdu.attribute;
    bios::scroll_up(0, attr, g_vdu.window_top, g_vdu.window_left, g_vdu.window_bottom, g_vdu.window_right);
    bios::set_cursor_pos(g_vdu.window_top, g_vdu.window_left);
    g_vdu.pending_scroll = 0;
}

int statement_mode(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    select_mode(uint8_t(values::evaluate_int32(p)));
    return int(p - core::g_text);
}

}  // namespace

const ModeRow* mode_table() { return editions::current().early_modes ? kEarlyModeTable : kModeTable; }

void select_mode(uint8_t n) {
    // 1. Text at the text cursor, origin at the corner.
    g_vdu.vdu5 = false;
    graphics_origin(0, 0);
    // Numbers past the table's rows clear the screen and change nothing else:
    // in mode 8 the adapter stays in graphics, since the mode stays 8.
    if (n >= kModeCount) {
        clear_text_window();
        return;
    }
    // 2. Leaving mode 8: the adapter back to text.
    if (g_mode.number == 8 && mode8::active()) mode8::to_text();
    // 3. Mode 8 needs its adapter.
    if (n == 8 && !mode8::detect()) return;
    // 4, 5.
    copy_row(n);
    if (n == 8) mode8::to_graphics();
    // 6. The screen state.
    g_mode.number = n;
    g_vdu.attribute = g_mode.row.text_colour;
    reset_graphics_for_mode();
    g_vdu.window_left = 0;
    g_vdu.window_top = 0;
    g_vdu.window_right = g_mode.row.right_column;
    g_vdu.window_bottom = g_mode.row.bottom_row;
    // 7. The BIOS mode.
    if (n != 8) bios::set_mode(g_mode.row.bios_mode);
    // 8, 9.
    clear_text_window();
    if (n >= 15 && !editions::current().early_modes) restore_default_palette();
}

void set_palette(uint8_t logical, uint8_t physical) {
    bios::set_palette_register(kColourMap[logical & 15], kPhysicalColour[physical & 15]);
}

void restore_default_palette() { bios::set_all_palette_registers(kDefaultPalette); }

void define_character(const uint8_t* p) {
    const uint8_t k = p[0];
    if (k == 0) {
        platform::ports::out8(g_crtc_port, p[1]);
        platform::ports::out8(uint16_t(g_crtc_port + 1), p[2]);
    }
    const platform::SegOff table = platform::interrupts::vector(bios::kUpperFontVector);
    if (table.segment == 0 && table.offset == 0) return;
    const uint32_t at = table.linear().value + uint32_t(k & 127) * 8;
    for (int i = 0; i < 8; ++i) platform::wr8(platform::Linear{at + uint32_t(i)}, p[1 + i]);
}

void set_border_colour(uint8_t pc_colour) { bios::set_background_palette(0, pc_colour); }

void reset_modes() {
    mode8::reset();
    copy_row(3);
    g_mode.number = 3;
    g_crtc_port = mode8::detect() ? 0x3B4 : 0x3D4;
}

void install_mode_statement() { core::install_statement(program::tokens::kMode, statement_mode); }

}  // namespace screen
