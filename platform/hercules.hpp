// The monochrome graphics adapter of 720 x 348 pixels (the machine of
// --adapter=hercules): its ports and its decoding of video memory.
//
// Ports: CRT controller index 0x3B4 and data 0x3B5, mode control 0x3B8
// (bit 1 graphics, bit 3 video on, bit 7 shows the second page), status
// 0x3BA (bit 7 vertical retrace, toggling at every read), configuration
// 0x3BF (bit 0 allows graphics, bit 1 maps the second page).
//
// Memory: 64 KiB, the first page at B0000-B7FFF and the second at
// B8000-BFFFF; the second page answers only while the configuration maps
// it, so that a colour adapter could own those addresses. A0000-AFFFF has
// nothing. The bytes are kept where the processor sees them.
#pragma once

#include <cstdint>

namespace platform::hercules {

struct Registers {
    uint8_t crtc_index = 0, crtc[18] = {};
    uint8_t mode = 0x08;
    uint8_t config = 0;
    uint8_t status = 0;
};
extern Registers g_regs;

void attach();
uint8_t read(uint32_t linear);
void write(uint32_t linear, uint8_t value);

}  // namespace platform::hercules
