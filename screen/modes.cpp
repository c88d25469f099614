// Screen modes: selecting a mode's row into the current-mode record, the
// MODE statement, palettes and character shapes.
//
// This is the minimal selection the drawing code needs: the row and its
// derived values, the text and graphics resets, and cleared video memory.
// The display adapters (their BIOS modes, mode 8's adapter, palettes and
// fonts) replace it.
#include "screen/modes.hpp"

#include <cstring>

#include "core/execution.hpp"
#include "editions/edition.hpp"
#include "platform/bios_video.hpp"
#include "platform/host_link.hpp"
#include "platform/memory.hpp"
#include "platform/vga_planes.hpp"
#include "program/tokens.hpp"
#include "screen/graphics.hpp"
#include "screen/mode_table.hpp"
#include "screen/vdu.hpp"
#include "values/evaluator.hpp"

namespace screen {

CurrentMode g_mode;

namespace {

// The early edition's modes 16-19 have the pixel sizes of its BIOS modes.
struct EarlySize {
    uint16_t rows, largest_x;
    uint8_t x_scale;
};
constexpr EarlySize kEarlySizes[4] = {{350, 639, 2}, {350, 639, 2}, {200, 319, 4}, {200, 639, 2}};

ModeRow row_of(uint8_t n) {
    ModeRow r = kModeTable[n];
    if (editions::current().early_graphics && n >= 16) {
        const EarlySize& e = kEarlySizes[n - 16];
        r.pixel_rows = e.rows;
        r.largest_x = e.largest_x;
        r.x_scale = e.x_scale;
    }
    return r;
}

void clear_video_memory(const ModeRow& r) {
    if (r.segment == 0xA000) {
        for (auto& plane : platform::vga::g_planes) std::memset(plane, 0, sizeof plane);
    } else if (r.segment != 0) {
        std::memset(platform::block_ptr(r.segment), 0, size_t(r.bank_size) * r.banks);
    }
}

int statement_mode(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    select_mode(uint8_t(values::evaluate_int32(p)));
    return int(p - core::g_text);
}

}  // namespace

void select_mode(uint8_t n) {
    g_vdu.vdu5 = false;
    graphics_origin(0, 0);
    // No mode-8 adapter on this machine; numbers past the table change nothing.
    if (n == 8 || n >= kModeCount) return;
    g_mode.row = row_of(n);
    const ModeRow& r = g_mode.row;
    g_mode.number = n;
    g_mode.bank_span = uint32_t(r.bank_size) * r.banks;
    g_mode.bank_wrap = g_mode.bank_span - r.bytes_per_row;
    g_mode.pixels_per_byte = r.bits_per_pixel ? uint8_t(8 / r.bits_per_pixel) : 0;
    g_mode.pixels_per_byte_log2 = r.bits_per_pixel == 2 ? 2 : r.bits_per_pixel == 1 ? 3 : 0;
    g_vdu.attribute = r.text_colour;
    g_vdu.window_left = 0;
    g_vdu.window_top = 0;
    g_vdu.window_right = r.right_column;
    g_vdu.window_bottom = r.bottom_row;
    reset_graphics_for_mode();
    if (r.y_scale == 0) {
        platform::bios::set_mode(r.bios_mode);
        platform::bios::scroll_up(0, g_vdu.attribute, 0, 0, r.bottom_row, r.right_column);
    } else {
        clear_video_memory(r);
        platform::host().screen_changed();
    }
    platform::bios::set_cursor_pos(0, 0);
}

void install_mode_statement() { core::install_statement(program::tokens::kMode, statement_mode); }

void set_palette(uint8_t, uint8_t) {}
void restore_default_palette() {}
void define_character(const uint8_t*) {}
void set_border_colour(uint8_t) {}

}  // namespace screen
