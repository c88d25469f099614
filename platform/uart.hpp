// The first serial port: an 8250/16450 UART at 0x3F8-0x3FF on IRQ 4, with
// its far end (the other side of the line) injected by the host.
//
//   0x3F8  read: received byte (clears data ready); write: byte to send
//          (with the divisor latch bit of 0x3FB set: the divisor's low byte)
//   0x3F9  interrupt enable: bit 0 received data, bit 1 transmitter empty
//   0x3FA  read: interrupt identification (1: none pending, 4: received data,
//          2: transmitter empty)
//   0x3FB  line control (bit 7 the divisor latch)
//   0x3FC  modem control: bit 0 DTR, 1 RTS, 3 OUT2 (gates the IRQ line)
//   0x3FD  line status: bit 0 data ready, 5 transmit holding empty, 6 idle
//   0x3FE  modem status: CTS, DSR and carrier while a far end is attached
//   0x3FF  scratch
//
// Bytes leave at once (the holding register is always empty again by the
// time it is read). Received bytes come from the far end one at a time, at
// the interrupt controller's safe points: each one waits in the receive
// register and raises IRQ 4 (when enabled and OUT2 set) until it is read,
// and reading it brings in the next.
#pragma once

#include <cstdint>

namespace platform::uart {

constexpr uint16_t kBase = 0x3F8;
constexpr int kIrq = 4;

enum Register : uint16_t {
    kData = 0,
    kInterruptEnable = 1,
    kInterruptId = 2,
    kLineControl = 3,
    kModemControl = 4,
    kLineStatus = 5,
    kModemStatus = 6,
    kScratch = 7,
};

enum LineStatus : uint8_t {
    kDataReady = 0x01,
    kHoldingEmpty = 0x20,
    kTransmitterIdle = 0x40,
};

enum InterruptEnable : uint8_t {
    kReceivedDataInterrupt = 0x01,
    kHoldingEmptyInterrupt = 0x02,
};

enum ModemControl : uint8_t {
    kDtr = 0x01,
    kRts = 0x02,
    kOut2 = 0x08,
};

// The other side of the line. receive() gives the next byte that has
// arrived, or -1; it must not wait. transmit() sends one byte; it must not
// wait long, and a far end that cannot take it drops it, as a line does.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual int receive() = 0;
    virtual void transmit(uint8_t byte) = 0;
};

// Null: nothing attached (bytes sent go nowhere, nothing arrives). The far
// end stays the caller's.
void attach(FarEnd* far_end);

// A fresh UART on the bus, its receive poller registered (after
// interrupts::reset()); the far end stays attached.
void reset();

}  // namespace platform::uart
