// The four 64 KiB planes of the 16-colour adapter's video memory, behind the
// A000 window. The processor (and `?` pokes) reach them through the
// adapter's sequencer and graphics controller; the drawing code, which knows
// the rule it draws with, writes a plane's bytes directly.
#pragma once

#include <cstdint>

namespace platform::vga {

constexpr int kPlanes = 4;
constexpr uint32_t kPlaneSize = 0x10000;
extern uint8_t g_planes[kPlanes][kPlaneSize];

}  // namespace platform::vga
