// The colour display adapter (VGA): its registers on the port bus and its
// decoding of the A0000-BFFFF window.
//
// Ports: attribute controller 0x3C0/0x3C1 (index and data through one
// flip-flop, reset by reading 0x3DA), miscellaneous output 0x3C2 (read at
// 0x3CC), sequencer 0x3C4/0x3C5, DAC 0x3C6-0x3C9, graphics controller
// 0x3CE/0x3CF, CRT controller 0x3D4/0x3D5, the colour adapter's mode and
// colour-select registers 0x3D8/0x3D9, input status 0x3DA.
//
// Memory: the graphics controller's memory map (register 6, bits 2-3) says
// which part of the window answers; the rest reads 0xFF and ignores writes.
// The text and the 2- and 4-colour modes (odd/even addressing) keep their
// bytes where the processor sees them, at B8000 (B0000 for mode 7); mode 13h
// (chain 4) keeps its bytes at A0000; the 16-colour modes reach the four
// planes of platform::vga::g_planes through the latches, the sequencer's
// map mask, and the graphics controller's set/reset, enable set/reset,
// data rotate and function select, read map select, colour compare and
// don't care, bit mask and write modes 0-3.
#pragma once

#include <cstdint>

#include "platform/vga_planes.hpp"

namespace platform::vga {

// What the adapter shows: set by the BIOS's mode set with the CRT timing,
// which this emulation does not derive from the CRT controller's registers.
enum class Scan : uint8_t { kText, kCga2, kCga4, kPlanar, kLinear256 };
struct Timing {
    Scan scan = Scan::kText;
    uint16_t width = 640;   // pixels of the picture (text: columns * 8)
    uint16_t height = 400;  // scan lines (text: rows * cell height)
    uint8_t columns = 80;   // text modes
    uint8_t cell_height = 16;
    uint32_t text_base = 0xB8000;  // text modes: where the cells are
};

struct Registers {
    uint8_t misc = 0x67;
    uint8_t seq_index = 0, seq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
    uint8_t gc_index = 0, gc[9] = {0, 0, 0, 0, 0, 0x10, 0x0E, 0x00, 0xFF};
    uint8_t attr_index = 0;
    bool attr_data_next = false;  // the 0x3C0 flip-flop
    uint8_t attr[0x15] = {};
    uint8_t crtc_index = 0, crtc[0x19] = {};
    uint8_t dac_mask = 0xFF;
    uint8_t dac_write = 0, dac_read = 0, dac_component = 0;
    bool dac_reading = false;
    uint8_t dac[256][3] = {};  // six-bit red, green, blue
    uint8_t cga_mode = 0, cga_colour = 0;
    uint8_t latch[4] = {};
    uint8_t status = 0;
};

extern Registers g_regs;
extern Timing g_timing;

// Maps the ports and puts the registers in their power-on state.
void attach();

// The window's byte decoding (A0000-BFFFF).
uint8_t read(uint32_t linear);
void write(uint32_t linear, uint8_t value);

// The DAC colour of a palette index after the attribute controller
// (register index 0-15) and of a DAC index, as 0x00RRGGBB.
uint32_t attribute_rgb(uint8_t index);
uint32_t dac_rgb(uint8_t index);

}  // namespace platform::vga
