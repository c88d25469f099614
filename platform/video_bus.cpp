// The machine's display adapter and the video window's routing.
#include "platform/video_bus.hpp"

#include "platform/hercules.hpp"
#include "platform/memory.hpp"
#include "platform/vga.hpp"

namespace platform::video_bus {
namespace {

// Sends each call to the adapter selected at that moment. Selecting one neither maps its ports nor
// resets it, so select_adapter() must come before attach(), or the window would go to one adapter
// and the ports to the other.
Adapter g_adapter = Adapter::kVga;

}  // namespace

void select_adapter(Adapter a) { g_adapter = a; }
Adapter adapter() { return g_adapter; }

void attach() {
    if (g_adapter == Adapter::kHercules)
        hercules::attach();
    else
        vga::attach();
}

uint8_t read(uint32_t linear) {
    return g_adapter == Adapter::kHercules ? hercules::read(linear) : vga::read(linear);
}

void write(uint32_t linear, uint8_t value) {
    if (g_adapter == Adapter::kHercules)
        hercules::write(linear, value);
    else
        vga::write(linear, value);
}

}  // namespace platform::video_bus
