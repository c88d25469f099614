// Micro-benchmarks of the display: selecting a mode, BIOS text and scrolls
// in the graphics modes, processor writes through the planes, and the
// picture the hosts and the screenshot take.
#include <benchmark/benchmark.h>

#include "core/immediate.hpp"
#include "platform/bios_video.hpp"
#include "platform/display.hpp"
#include "platform/memory.hpp"
#include "screen/modes.hpp"

namespace {

void machine() {
    static bool ready = false;
    if (!ready) core::reset_interpreter_state();
    ready = true;
}

void ModeSelect16Colour(benchmark::State& state) {
    machine();
    for (auto _ : state) screen::select_mode(16);
}
BENCHMARK(ModeSelect16Colour);

// A full row of text drawn as shapes in the 640 x 480 mode.
void TextRowMode15(benchmark::State& state) {
    machine();
    screen::select_mode(15);
    uint8_t row[80];
    for (int i = 0; i < 80; ++i) row[i] = uint8_t('A' + i % 26);
    for (auto _ : state) {
        platform::bios::set_cursor_pos(10, 0);
        platform::bios::write_chars_attr(row, 80, 7);
    }
}
BENCHMARK(TextRowMode15);

// The whole screen scrolled one text row in the 2-colour mode and the 16-colour one.
void ScrollMode0(benchmark::State& state) {
    machine();
    screen::select_mode(0);
    for (auto _ : state) platform::bios::scroll_up(1, 0, 0, 0, 24, 79);
}
BENCHMARK(ScrollMode0);

void ScrollMode15(benchmark::State& state) {
    machine();
    screen::select_mode(15);
    for (auto _ : state) platform::bios::scroll_up(1, 0, 0, 0, 29, 79);
}
BENCHMARK(ScrollMode15);

// A plane byte written by the processor, latches and all.
void PlanarPoke(benchmark::State& state) {
    machine();
    screen::select_mode(19);
    uint32_t at = 0;
    for (auto _ : state) {
        platform::wr8(platform::Linear{0xA0000 + (at & 0x7FFF)}, uint8_t(at));
        ++at;
    }
}
BENCHMARK(PlanarPoke);

void Picture640x480(benchmark::State& state) {
    machine();
    screen::select_mode(15);
    platform::display::Frame frame;
    for (auto _ : state) platform::display::render(frame, true);
}
BENCHMARK(Picture640x480);

}  // namespace
