// The speaker gate on port 0x61; owns the port's bits, the sinks and the
// last state reported to them.
#include "platform/speaker.hpp"

#include <algorithm>
#include <vector>

#include "platform/port_bus.hpp"
#include "platform/timer.hpp"

namespace platform::speaker {
namespace {

constexpr uint16_t kPort = 0x61;

std::vector<Sink*> g_sinks;
uint8_t g_bits = 0;           // as last written
uint8_t g_refresh = 0;        // the refresh toggle seen by reads
bool g_sounding = false;      // as last reported
uint32_t g_period = 0;        // as last reported while sounding
uint64_t g_gate_rose_at = 0;  // channel 2 restarts when its gate rises
uint64_t g_last_stamp = 0;

void report() {
    bool on = (g_bits & (kTimer2Gate | kSpeakerData)) == (kTimer2Gate | kSpeakerData);
    uint32_t period = timer::channel2_period();
    if (on == g_sounding && (!on || period == g_period)) return;
    g_sounding = on;
    g_period = period;
    g_last_stamp = std::max(g_last_stamp, timer::now_clocks());
    for (Sink* s : g_sinks) s->speaker_changed(g_last_stamp, on, period);
}

uint8_t read_port(uint16_t, void*) {
    g_refresh ^= kRefreshToggle;
    uint8_t out = kTimer2Output;  // a stopped channel 2 holds its output high
    if (g_bits & kTimer2Gate) {
        uint32_t period = timer::channel2_period();
        if ((timer::now_clocks() - g_gate_rose_at) % period >= (period + 1) / 2) out = 0;
    }
    return uint8_t((g_bits & ~(kRefreshToggle | kTimer2Output)) | g_refresh | out);
}

void write_port(uint16_t, uint8_t value, void*) {
    if ((value & kTimer2Gate) && !(g_bits & kTimer2Gate)) g_gate_rose_at = timer::now_clocks();
    g_bits = value;
    report();
}

}  // namespace

void attach(Sink* sink) {
    if (std::find(g_sinks.begin(), g_sinks.end(), sink) == g_sinks.end()) g_sinks.push_back(sink);
}

void detach(Sink* sink) { g_sinks.erase(std::remove(g_sinks.begin(), g_sinks.end(), sink), g_sinks.end()); }

bool sounding() { return g_sounding; }

void divisor_changed() { report(); }

void reset() {
    g_bits = 0;
    g_refresh = 0;
    report();
    g_last_stamp = 0;
    g_gate_rose_at = 0;
    ports::map(kPort, kPort, read_port, write_port);
}

}  // namespace platform::speaker
