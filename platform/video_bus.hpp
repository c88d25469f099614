// Which display adapter the emulated machine has, and the routing of the
// video window (A0000-BFFFF) and of the adapter's ports to it.
//
// The machine has a colour adapter (VGA) unless it is built with the
// 720 x 348 monochrome graphics adapter (--adapter=hercules). rd8/wr8 send
// every access to the window here (platform/memory.hpp).
#pragma once

#include <cstdint>

namespace platform::video_bus {

enum class Adapter : uint8_t { kVga, kHercules };

// Chosen before the machine starts (the command line); kept across resets.
void select_adapter(Adapter adapter);
Adapter adapter();

// The adapter's power-on state, its ports on the bus (after ports::reset).
void attach();

uint8_t read(uint32_t linear);
void write(uint32_t linear, uint8_t value);

}  // namespace platform::video_bus
