// The I/O port bus: a table of device slots indexed by port number.
#include "platform/port_bus.hpp"

#include <vector>

namespace platform::ports {
namespace {

struct Device {
    ReadFn read;
    WriteFn write;
    void* context;
};

// Slot 0 is the empty bus; g_slot_of[port] names the device answering it.
std::vector<Device> g_devices{Device{nullptr, nullptr, nullptr}};
uint16_t g_slot_of[0x10000];

}  // namespace

void map(uint16_t first, uint16_t last, ReadFn read, WriteFn write, void* context) {
    g_devices.push_back(Device{read, write, context});
    auto slot = uint16_t(g_devices.size() - 1);
    for (uint32_t p = first; p <= last; ++p) g_slot_of[p] = slot;
}

void unmap(uint16_t first, uint16_t last) {
    for (uint32_t p = first; p <= last; ++p) g_slot_of[p] = 0;
}

uint8_t in8(uint16_t port) {
    const Device& d = g_devices[g_slot_of[port]];
    return d.read ? d.read(port, d.context) : 0xFF;
}

void out8(uint16_t port, uint8_t value) {
    const Device& d = g_devices[g_slot_of[port]];
    if (d.write) d.write(port, value, d.context);
}

uint16_t in16(uint16_t port) { return uint16_t(in8(port) | in8(uint16_t(port + 1)) << 8); }

void out16(uint16_t port, uint16_t value) {
    out8(port, uint8_t(value));
    out8(uint16_t(port + 1), uint8_t(value >> 8));
}

void reset() {
    for (auto& s : g_slot_of) s = 0;
    g_devices.resize(1);
}

}  // namespace platform::ports
