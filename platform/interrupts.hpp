// Interrupts of the emulated PC: the vector table at 0000:0000, the 8259
// interrupt controller on ports 0x20/0x21, and their delivery at safe points.
//
// Handlers the interpreter installs (the timer tick of SOUND, the serial
// receive handler) are C++ routines, but they are installed as on the PC: a
// native handler gets an address of its own in the emulated ROM (segment
// F000), whose byte is an IRET, and that address is written into the vector.
// Delivering an interrupt reads the vector from emulated memory: a native
// address calls its routine; any other address is machine code, run by the
// foreign-handler runner that the processor glue installs (without one the
// interrupt is acknowledged and dropped).
//
// Nothing is delivered on another thread. Devices raise lines from their own
// pollers; service() runs the pollers and delivers what is pending, and is
// called only where the interpreter is at a safe point (between statements,
// while waiting for a key, inside long operations).
#pragma once

#include <cstdint>

#include "platform/memory.hpp"

namespace platform::interrupts {

using Handler = void (*)();

// The vector table in emulated memory.
SegOff vector(uint8_t n);
void set_vector(uint8_t n, SegOff address);

// Gives `handler` its own ROM address, once per handler; the same handler
// always gets the same address.
SegOff native_address(Handler handler);
// The native routine at `address`, or null when it is not one.
Handler native_at(SegOff address);

// Runs the machine code a vector points at (the processor glue installs it).
using ForeignRunner = void (*)(uint8_t vector);
void set_foreign_runner(ForeignRunner runner);

// The interrupt controller. IRQ n (0..7) goes to vector 8 + n. A raised line
// stays pending until delivered; a masked line (bit n of port 0x21) waits.
void raise_irq(int line);
// Port 0x20 command 0x20: end of interrupt for the highest in service.
void end_of_interrupt();
uint8_t mask();
void set_mask(uint8_t mask);

// A device's poller runs at every round of service(), before delivery: the
// timer raises the oldest tick the host's clock has passed, the UART looks
// for bytes.
void add_poller(Handler poller);

// Delivers pending, unmasked interrupts (a safe point), in rounds of polling
// and delivery until a round delivers nothing.
void service();

// A fresh controller: every line masked as the BIOS leaves it but the timer
// and keyboard, nothing pending, no pollers; maps ports 0x20/0x21.
void reset();

}  // namespace platform::interrupts
