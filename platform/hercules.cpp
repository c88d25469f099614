// The monochrome graphics adapter: registers, ports and memory decoding.
#include "platform/hercules.hpp"

#include "platform/display.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"

namespace platform::hercules {

// The port handlers and the memory functions share this one register set: configuration bits
// written through a port decide which mode bits are kept and which addresses answer. Port and
// memory writes that are accepted advance the display generation. attach() resets the registers
// before mapping the ports.
Registers g_regs;

namespace {

bool answers(uint32_t linear) {
    if (linear < 0xB0000) return false;
    return linear < 0xB8000 || (g_regs.config & 2);
}

uint8_t read_port(uint16_t port, void*) {
    switch (port) {
        case 0x3B4: return g_regs.crtc_index;
        case 0x3B5: return g_regs.crtc_index < 18 ? g_regs.crtc[g_regs.crtc_index] : 0xFF;
        // Each read flips bit 7 first, so reads after attach() give 0x81, 0x01, 0x81, and a loop
        // polling for either level ends.
        case 0x3BA: g_regs.status ^= 0x80; return uint8_t(g_regs.status | 0x01);
        default: return 0xFF;  // mode control and configuration are write-only
    }
}

void write_port(uint16_t port, uint8_t value, void*) {
    switch (port) {
        case 0x3B4: g_regs.crtc_index = value; break;
        case 0x3B5:
            if (g_regs.crtc_index < 18) g_regs.crtc[g_regs.crtc_index] = value;
            break;
        case 0x3B8:
            // Graphics and the second page are only for a configuration that allows them.
            if (!(g_regs.config & 1)) value &= uint8_t(~0x02);
            if (!(g_regs.config & 2)) value &= uint8_t(~0x80);
            // Filtered by the configuration of this moment: straight after attach(), 0x8A is kept
            // as 0x08, so 0x3BF has to be written first.
            g_regs.mode = value;
            break;
        case 0x3BF: g_regs.config = value & 3; break;
        default: return;
    }
    display::touch();
}

}  // namespace

void attach() {
    g_regs = Registers{};
    ports::map(0x3B4, 0x3B5, read_port, write_port);
    ports::map(0x3B8, 0x3B8, read_port, write_port);
    ports::map(0x3BA, 0x3BA, read_port, write_port);
    ports::map(0x3BF, 0x3BF, read_port, write_port);
}

uint8_t read(uint32_t linear) { return answers(linear) ? g_ram[linear] : 0xFF; }

void write(uint32_t linear, uint8_t value) {
    // A refused write changes neither memory nor the generation.
    if (!answers(linear)) return;
    g_ram[linear] = value;
    display::touch();
}

}  // namespace platform::hercules
