// The emulated PC's I/O port bus: 65536 byte-wide ports, each answered by the
// device that mapped it. A port nobody mapped reads 0xFF and ignores writes,
// as an empty slot on the PC's bus does.
//
// Devices join the bus by mapping a range of ports to a read and a write
// function (one chip per file: the interrupt controller, the timer, the
// speaker gate, the display adapters, the UART). The interpreter's negative
// channels of BPUT#/BGET# and machine code's IN/OUT both come here.
#pragma once

#include <cstdint>

namespace platform::ports {

using ReadFn = uint8_t (*)(uint16_t port, void* context);
using WriteFn = void (*)(uint16_t port, uint8_t value, void* context);

// Maps ports first..last (inclusive) to a device; a later map of the same
// ports replaces the earlier one. A null function leaves that direction
// unanswered (reads 0xFF, writes ignored).
void map(uint16_t first, uint16_t last, ReadFn read, WriteFn write, void* context = nullptr);
void unmap(uint16_t first, uint16_t last);

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
// Word access as the 8086 does it: the low byte at `port`, the high at port + 1.
uint16_t in16(uint16_t port);
void out16(uint16_t port, uint16_t value);

// Removes every device (start of the emulated machine).
void reset();

}  // namespace platform::ports
