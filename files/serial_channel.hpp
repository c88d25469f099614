// The first serial port as a channel: OPENIN/OPENOUT/OPENUP "COM1" install
// the receive handler and give channel 3; BPUT#3 sends through the UART;
// CGET$ takes what the handler collected.
//
// The receive ring: 256 bytes with a read index, a write index and a count;
// the handler keeps at most 254 bytes, later ones are dropped until CGET$
// empties the ring.
//
// The handler is installed as on the PC: vector 0x0C (IRQ 4) saved and set to
// the handler, 0x0B to the modem control register (DTR, RTS, OUT2), 1 to the
// interrupt enable register (received data), and mask bit 0x10 of the
// interrupt controller cleared. Opening COM1 again first removes it (mask
// bit set, saved vector restored) and installs it afresh.
#pragma once

#include <cstdint>

namespace files {

constexpr uint16_t kSerialChannel = 3;
constexpr int kSerialRingHeld = 254;

// Installs the receive handler; the channel number (3).
uint16_t open_serial();
// Waits until the transmit holding register is empty, then sends the byte.
void serial_send(uint8_t byte);

// CGET$, an empty ring and no handler (start of the machine).
void install_serial_channel();

}  // namespace files
