// The UART's registers, its receive register fed from the far end, and IRQ 4.
#include "platform/uart.hpp"

#include "platform/interrupts.hpp"
#include "platform/port_bus.hpp"

namespace platform::uart {
namespace {

// Received bytes enter through the poller or through a read of the data port, and both go by way
// of fill(), which takes one byte at a time. Register writes change the enable bits, OUT2 or the
// pending flag and then ask raise_if_due() whether an interrupt is owed. All of this state sits in
// g_chip, which reset() clears; the far end pointer is kept apart and survives it.
constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kModemStatusAttached = 0xB0;  // carrier, DSR, CTS
constexpr uint8_t kNoInterrupt = 0x01, kReceivedDataId = 0x04, kHoldingEmptyId = 0x02;

FarEnd* g_far_end = nullptr;

struct Chip {
    uint8_t receive;
    uint8_t interrupt_enable;
    uint8_t line_control;
    uint8_t modem_control;
    uint8_t line_status;
    uint8_t scratch;
    uint16_t divisor;
    bool holding_empty_pending;  // the transmitter-empty interrupt, until IIR is read
};
Chip g_chip;

// Called after each change that can make a cause true. While OUT2 is clear nothing is raised, but
// the cause stays recorded in g_chip, so setting OUT2 later still raises it.
void raise_if_due() {
    if (!(g_chip.modem_control & kOut2)) return;
    const bool data = (g_chip.line_status & kDataReady) &&
                      (g_chip.interrupt_enable & kReceivedDataInterrupt);
    const bool empty =
        g_chip.holding_empty_pending && (g_chip.interrupt_enable & kHoldingEmptyInterrupt);
    if (data || empty) interrupts::raise_irq(kIrq);
}

// The next byte from the far end into an empty receive register.
void fill() {
    // An unread byte is never overwritten: the far end is not asked for another until this one is
    // taken.
    if (g_chip.line_status & kDataReady) return;
    if (!g_far_end) return;
    const int b = g_far_end->receive();
    // Zero is a valid byte, so only negative values mean that nothing has arrived.
    if (b < 0) return;
    g_chip.receive = uint8_t(b);
    g_chip.line_status |= kDataReady;
    raise_if_due();
}

void poll() { fill(); }

uint8_t read_register(uint16_t port, void*) {
    const bool latch = g_chip.line_control & kDivisorLatch;
    switch (port - kBase) {
        case kData:
            if (latch) return uint8_t(g_chip.divisor);
            // Cleared before fill(), which would otherwise see a full register and fetch nothing.
            g_chip.line_status &= uint8_t(~kDataReady);
            {
                // Saved first, because fill() may put the next byte in the same register.
                const uint8_t b = g_chip.receive;
                fill();
                return b;
            }
        case kInterruptEnable: return latch ? uint8_t(g_chip.divisor >> 8) : g_chip.interrupt_enable;
        case kInterruptId:
            // Received data outranks transmitter empty. Reporting it clears nothing; the cause
            // lasts until the data port is read.
            if ((g_chip.line_status & kDataReady) &&
                (g_chip.interrupt_enable & kReceivedDataInterrupt))
                return kReceivedDataId;
            if (g_chip.holding_empty_pending &&
                (g_chip.interrupt_enable & kHoldingEmptyInterrupt)) {
                // Reading the identification acknowledges this cause, so a second read no longer
                // reports it.
                g_chip.holding_empty_pending = false;
                return kHoldingEmptyId;
            }
            return kNoInterrupt;
        case kLineControl: return g_chip.line_control;
        case kModemControl: return g_chip.modem_control;
        case kLineStatus: return g_chip.line_status;
        case kModemStatus: return g_far_end ? kModemStatusAttached : 0;
        default: return g_chip.scratch;
    }
}

void write_register(uint16_t port, uint8_t value, void*) {
    const bool latch = g_chip.line_control & kDivisorLatch;
    switch (port - kBase) {
        case kData:
            if (latch) {
                // Each half is replaced on its own: from 12 (0x000C), writing 0x80 here and then 1
                // to the high byte gives 0x0180, or 384.
                g_chip.divisor = uint16_t((g_chip.divisor & 0xFF00) | value);
                return;
            }
            if (g_far_end) g_far_end->transmit(value);
            g_chip.holding_empty_pending = true;
            raise_if_due();
            return;
        case kInterruptEnable:
            if (latch) {
                g_chip.divisor = uint16_t((g_chip.divisor & 0x00FF) | value << 8);
                return;
            }
            g_chip.interrupt_enable = value & 0x0F;
            // Enabling the interrupt counts as a cause by itself, so a driver that sends from its
            // handler gets a first interrupt without having sent anything.
            if (value & kHoldingEmptyInterrupt) g_chip.holding_empty_pending = true;
            raise_if_due();
            return;
        case kLineControl: g_chip.line_control = value; return;
        case kModemControl:
            g_chip.modem_control = value & 0x1F;
            raise_if_due();
            return;
        case kScratch: g_chip.scratch = value; return;
        default: return;  // FIFO control, line and modem status: nothing to set
    }
}

}  // namespace

void attach(FarEnd* far_end) { g_far_end = far_end; }

void reset() {
    g_chip = Chip{};
    g_chip.line_status = kHoldingEmpty | kTransmitterIdle;
    g_chip.line_control = 0x03;  // 8 data bits, as the BIOS leaves the port
    g_chip.divisor = 12;         // 9600 bits a second
    ports::map(kBase, kBase + 7, read_register, write_register);
    interrupts::add_poller(poll);
}

}  // namespace platform::uart
