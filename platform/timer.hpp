// The programmable interval timer (8253/8254) on ports 0x40-0x43: channel 0,
// whose output is the 18.2 Hz tick on IRQ 0, and channel 2, the square wave
// behind the loudspeaker (platform/speaker.hpp). Channel 1 (memory refresh)
// is not modelled: its port reads 0xFF.
//
// Emulated time is counted in the timer's input clocks (1193182 a second)
// since the machine started. It follows the host's monotonic clock, so a tick
// comes every 65536 clocks whatever the interpreter is doing; the ticks that
// passed are raised one by one at the next safe point (interrupts::service),
// and while one of them is delivered, "now" is the time that tick was due, so
// the speaker's changes are stamped where they belong even when the
// interpreter came to the safe point late.
//
// The virtual clock, for tests and recordings that must not depend on the
// host's speed: time stands still while the interpreter works and moves on
// only when it waits (idle_until_tick), straight to the next tick.
#pragma once

#include <cstdint>

namespace platform::timer {

constexpr uint32_t kInputHz = 1193182;
constexpr uint32_t kTickClocks = 65536;  // channel 0's divisor at start

// Emulated time in input clocks since reset().
uint64_t now_clocks();

// Waits until the next tick is due, letting the host deliver keys meanwhile
// (it may return earlier when one comes); the tick itself is delivered at the
// caller's next safe point. With the virtual clock the time moves on at once.
void idle_until_tick();

// The reload value of a channel as last written; 0 stands for 65536.
uint16_t divisor(int channel);
// Channel 2 as the speaker sees it: the reload value, 0 read as 65536.
uint32_t channel2_period();

// The virtual clock on (true) or the host's monotonic clock (false); kept
// across reset().
void set_virtual_clock(bool on);
bool virtual_clock();

// A fresh timer at time 0: both channels in square-wave mode with divisor
// 65536, ports 0x40-0x43 mapped, the BIOS tick handler on vector 8 and the
// tick poller added. After ports::reset() and interrupts::reset().
void reset();

}  // namespace platform::timer
