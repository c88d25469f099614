// Micro-benchmarks of the drawing: a full-screen CLG (mode 0 and the
// four-plane mode 15), a 640-pixel line, a 100 x 100 filled triangle and a
// flood fill of the whole mode-0 screen. Each should take well under a
// millisecond, the fill under 20 ms.
#include <benchmark/benchmark.h>

#include "core/immediate.hpp"
#include "platform/host_link.hpp"
#include "screen/graphics.hpp"
#include "screen/modes.hpp"

namespace {

// A host with no keys: nothing here waits for one.
class QuietHost final : public platform::HostLink {
public:
    void pump_keys(bool) override {}
};

// The interpreter's state once (the fill takes its seed ring from the
// control stack), then mode n.
void ready(uint8_t mode) {
    static QuietHost host;
    static bool started = false;
    if (!started) {
        platform::set_host(&host);
        core::reset_interpreter_state();
        started = true;
    }
    screen::select_mode(mode);
}

void BM_ClgMode0(benchmark::State& state) {
    ready(0);
    for (auto _ : state) screen::clear_graphics();
}
BENCHMARK(BM_ClgMode0);

void BM_ClgMode15(benchmark::State& state) {
    ready(15);
    for (auto _ : state) screen::clear_graphics();
}
BENCHMARK(BM_ClgMode15);

void BM_Line640(benchmark::State& state) {
    ready(0);
    screen::graphics_colour(3, 1);
    for (auto _ : state) {
        screen::plot(4, 0, 0);
        screen::plot(5, 1279, 999);
    }
}
BENCHMARK(BM_Line640);

void BM_Triangle100(benchmark::State& state) {
    ready(0);
    screen::graphics_colour(3, 1);
    for (auto _ : state) {
        screen::plot(4, 100, 100);      // pixel (50, 20)
        screen::plot(4, 300, 100);      // pixel (150, 20)
        screen::plot(85, 200, 600);     // pixel (100, 120)
    }
}
BENCHMARK(BM_Triangle100);

void BM_FloodFillMode0(benchmark::State& state) {
    ready(0);
    uint8_t colour = 1;
    for (auto _ : state) {
        screen::graphics_colour(0, colour);
        screen::plot(133, 640, 500);  // alternately every pixel lit and every pixel unlit
        colour ^= 1;
    }
}
BENCHMARK(BM_FloodFillMode0)->Unit(benchmark::kMillisecond);

}  // namespace
