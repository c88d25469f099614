// The vector table, the interrupt controller and delivery at safe points.
#include "platform/interrupts.hpp"

#include <vector>

#include "platform/port_bus.hpp"

namespace platform::interrupts {
namespace {

// Native handlers' addresses: F000:E000, E001, ... each byte an IRET.
constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kNativeBase = 0xE000;
constexpr uint8_t kIret = 0xCF;
// Delivery rounds of one service(): an hour of timer ticks.
constexpr int kMostRounds = 65536;

std::vector<Handler> g_natives;
std::vector<Handler> g_pollers;
ForeignRunner g_foreign = nullptr;

uint8_t g_pending = 0;     // interrupt request register
uint8_t g_in_service = 0;  // in-service register
uint8_t g_mask = 0xFC;     // timer and keyboard enabled

uint8_t read_port(uint16_t port, void*) {
    return port == 0x21 ? g_mask : g_pending;
}

void write_port(uint16_t port, uint8_t value, void*) {
    if (port == 0x21) {
        g_mask = value;
    } else if (value == 0x20) {
        end_of_interrupt();
    }
}

void deliver(int line) {
    uint8_t bit = uint8_t(1u << line);
    g_pending &= uint8_t(~bit);
    g_in_service |= bit;
    uint8_t n = uint8_t(8 + line);
    SegOff address = vector(n);
    if (Handler h = native_at(address)) {
        h();
    } else if (g_foreign) {
        g_foreign(n);
    } else {
        g_in_service &= uint8_t(~bit);
    }
}

}  // namespace

SegOff vector(uint8_t n) {
    Linear at{uint32_t(n) * 4};
    return SegOff{rd16(Linear{at.value + 2}), rd16(at)};
}

void set_vector(uint8_t n, SegOff address) {
    Linear at{uint32_t(n) * 4};
    wr16(at, address.offset);
    wr16(Linear{at.value + 2}, address.segment);
}

SegOff native_address(Handler handler) {
    size_t i = 0;
    while (i < g_natives.size() && g_natives[i] != handler) ++i;
    if (i == g_natives.size()) g_natives.push_back(handler);
    SegOff address{kRomSegment, uint16_t(kNativeBase + i)};
    wr8(address.linear(), kIret);
    return address;
}

Handler native_at(SegOff address) {
    if (address.segment != kRomSegment || address.offset < kNativeBase) return nullptr;
    size_t i = address.offset - kNativeBase;
    return i < g_natives.size() ? g_natives[i] : nullptr;
}

void set_foreign_runner(ForeignRunner runner) { g_foreign = runner; }

void raise_irq(int line) { g_pending |= uint8_t(1u << (line & 7)); }

void end_of_interrupt() {
    // The highest-priority line in service is the lowest-numbered one.
    g_in_service &= uint8_t(g_in_service - 1);
}

uint8_t mask() { return g_mask; }
void set_mask(uint8_t m) { g_mask = m; }

void add_poller(Handler poller) {
    for (Handler p : g_pollers)
        if (p == poller) return;
    g_pollers.push_back(poller);
}

void service() {
    // A device that owes several interrupts (the timer, when the ticks of a
    // long statement are due) raises one per round, and a handler may raise a
    // line again (the UART brings in its next byte as the last is read):
    // delivery goes on, highest priority first, until nothing deliverable is
    // left, at most kMostRounds interrupts a safe point.
    for (int round = 0; round < kMostRounds; ++round) {
        for (Handler p : g_pollers) p();
        int line = 0;
        for (; line < 8; ++line) {
            uint8_t bit = uint8_t(1u << line);
            if (!(g_pending & bit) || (g_mask & bit)) continue;
            // A line at or above one still in service waits for its end.
            if (g_in_service & uint8_t(bit | (bit - 1))) line = 8;
            break;
        }
        if (line >= 8) return;
        deliver(line);
    }
}

void reset() {
    g_natives.clear();
    g_pollers.clear();
    g_pending = 0;
    g_in_service = 0;
    g_mask = 0xFC;
    ports::map(0x20, 0x21, read_port, write_port);
}

}  // namespace platform::interrupts
