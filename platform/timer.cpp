// The interval timer: owns the three channels' registers, the emulated
// clock (monotonic or virtual), the tick poller and the BIOS tick handler.
#include "platform/timer.hpp"

#include <chrono>

#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/port_bus.hpp"
#include "platform/speaker.hpp"

namespace platform::timer {
namespace {

constexpr uint16_t kPortChannel0 = 0x40;
constexpr uint16_t kPortControl = 0x43;
constexpr uint8_t kTimerVector = 8;

// Control word (port 0x43): bits 7-6 channel, 5-4 access, 3-1 mode.
constexpr uint8_t kAccessLatch = 0;
constexpr uint8_t kAccessLow = 1;
constexpr uint8_t kAccessHigh = 2;
constexpr uint8_t kAccessLowHigh = 3;
constexpr uint8_t kModeSquareWave = 3;

// A tick more than this far behind is dropped rather than delivered late
// (an hour of ticks: the tick counter's whole range).
constexpr uint64_t kLongestLag = uint64_t(65536) * kTickClocks;

struct Channel {
    uint16_t reload = 0;    // 0 stands for 65536
    uint8_t access = kAccessLowHigh;
    uint8_t mode = kModeSquareWave;
    bool high_next = false;  // lo/hi access: the next write is the high byte
    uint8_t low_written = 0;
    bool read_high_next = false;
    bool latched = false;
    uint16_t latch = 0;
    uint64_t loaded_at = 0;  // when the count last started from the reload value
};

Channel g_channels[3];

bool g_virtual = false;
uint64_t g_virtual_now = 0;
std::chrono::steady_clock::time_point g_epoch = std::chrono::steady_clock::now();
uint64_t g_next_tick_at = kTickClocks;  // the next tick not yet raised
uint64_t g_last_tick_at = 0;            // the last tick raised

uint32_t period_of(const Channel& c) { return c.reload ? c.reload : 65536u; }

// The clock itself, without regard to ticks not yet delivered.
uint64_t clock_now() {
    if (g_virtual) return g_virtual_now;
    using namespace std::chrono;
    auto ns = uint64_t(duration_cast<nanoseconds>(steady_clock::now() - g_epoch).count());
    return ns / 1000000000u * kInputHz + ns % 1000000000u * kInputHz / 1000000000u;
}

// The tick poller: raises IRQ 0 for the oldest tick that is due; the next
// round of interrupts::service() raises the one after.
void poll_ticks() {
    uint64_t t = clock_now();
    if (t < g_next_tick_at) return;
    uint32_t period = period_of(g_channels[0]);
    if (t - g_next_tick_at > kLongestLag) g_next_tick_at = t - t % period;
    g_last_tick_at = g_next_tick_at;
    g_next_tick_at += period;
    interrupts::raise_irq(0);
}

// The BIOS's own tick handler, the end of every chain on vector 8.
void bios_tick() { interrupts::end_of_interrupt(); }

uint16_t current_count(const Channel& c) {
    uint32_t period = period_of(c);
    return uint16_t(period - (now_clocks() - c.loaded_at) % period);
}

uint8_t read_port(uint16_t port, void*) {
    int n = port - kPortChannel0;
    if (n == 1 || n > 2) return 0xFF;
    Channel& c = g_channels[n];
    uint16_t value = c.latched ? c.latch : current_count(c);
    uint8_t byte;
    if (c.access == kAccessLow) {
        byte = uint8_t(value);
        c.latched = false;
    } else if (c.access == kAccessHigh) {
        byte = uint8_t(value >> 8);
        c.latched = false;
    } else {
        byte = c.read_high_next ? uint8_t(value >> 8) : uint8_t(value);
        if (c.read_high_next) c.latched = false;
        c.read_high_next = !c.read_high_next;
    }
    return byte;
}

void loaded(int n) {
    Channel& c = g_channels[n];
    c.loaded_at = now_clocks();
    if (n == 2) speaker::divisor_changed();
}

void write_port(uint16_t port, uint8_t value, void*) {
    if (port == kPortControl) {
        int n = value >> 6;
        if (n == 1 || n == 3) return;  // the refresh channel; the 8254's read-back
        Channel& c = g_channels[n];
        uint8_t access = (value >> 4) & 3;
        if (access == kAccessLatch) {
            if (!c.latched) c.latch = current_count(c);
            c.latched = true;
            return;
        }
        c.access = access;
        c.mode = (value >> 1) & 7;
        c.high_next = false;
        c.read_high_next = false;
        c.latched = false;
        return;
    }
    int n = port - kPortChannel0;
    if (n == 1) return;
    Channel& c = g_channels[n];
    if (c.access == kAccessLow) {
        c.reload = value;
    } else if (c.access == kAccessHigh) {
        c.reload = uint16_t(value << 8);
    } else if (!c.high_next) {
        c.low_written = value;
        c.high_next = true;
        return;
    } else {
        c.reload = uint16_t(c.low_written | value << 8);
        c.high_next = false;
    }
    loaded(n);
}

}  // namespace

uint64_t now_clocks() {
    uint64_t t = clock_now();
    // Ticks are due that have not been raised: the interpreter is catching
    // up, and what happens now belongs with the last tick raised.
    return t >= g_next_tick_at ? g_last_tick_at : t;
}

void idle_until_tick() {
    if (g_virtual) {
        host().wait_keys(0);
        if (g_virtual_now < g_next_tick_at) g_virtual_now = g_next_tick_at;
        return;
    }
    uint64_t t = clock_now();
    if (t >= g_next_tick_at) return;
    uint64_t ms = ((g_next_tick_at - t) * 1000 + kInputHz - 1) / kInputHz;
    host().wait_keys(int(ms));
}

uint16_t divisor(int channel) { return g_channels[channel].reload; }
uint32_t channel2_period() { return period_of(g_channels[2]); }

void set_virtual_clock(bool on) { g_virtual = on; }
bool virtual_clock() { return g_virtual; }

void reset() {
    for (Channel& c : g_channels) c = Channel{};
    g_virtual_now = 0;
    g_epoch = std::chrono::steady_clock::now();
    g_next_tick_at = kTickClocks;
    g_last_tick_at = 0;
    ports::map(kPortChannel0, kPortControl, read_port, write_port);
    interrupts::set_vector(kTimerVector, interrupts::native_address(bios_tick));
    interrupts::add_poller(poll_ticks);
}

}  // namespace platform::timer
