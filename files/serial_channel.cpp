// The serial receive handler, its ring, BPUT# to the UART and CGET$.
#include "files/serial_channel.hpp"

#include "core/keyboard_input.hpp"
#include "platform/interrupts.hpp"
#include "platform/port_bus.hpp"
#include "platform/uart.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"

namespace files {
namespace {

namespace ports = platform::ports;
namespace interrupts = platform::interrupts;
namespace uart = platform::uart;

constexpr uint8_t kSerialVector = 0x0C;
// Bit 4 of the mask register stands for IRQ 4, which the PC delivers through vector 8 + 4 = 0x0C.
constexpr uint8_t kIrqMaskBit = 0x10;
constexpr uint16_t kPicCommand = 0x20, kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;
// On a PC, OUT2 gates the UART's interrupt line; without it no receive interrupt reaches the
// controller.
constexpr uint8_t kModemControlOn = uart::kDtr | uart::kRts | uart::kOut2;

struct ReceiveRing {
    uint8_t bytes[256];
    // The 8-bit indexes step from 255 to 0 by themselves, matching the 256-byte array.
    uint8_t read;
    uint8_t write;
    uint16_t count;
};
ReceiveRing g_ring;
bool g_installed = false;
platform::SegOff g_saved_vector;

void receive_handler() {
    // Read even when the ring is full, since reading clears the UART's request; the byte is then
    // dropped and the older ones stay.
    const uint8_t b = ports::in8(uart::kBase + uart::kData);
    if (g_ring.count < kSerialRingHeld) {
        g_ring.bytes[g_ring.write++] = b;
        ++g_ring.count;
    }
    ports::out8(kPicCommand, kEndOfInterrupt);
}

void remove_handler() {
    // Masked before the vector changes, so no serial interrupt arrives while it is being put back.
    ports::out8(kPicMask, uint8_t(ports::in8(kPicMask) | kIrqMaskBit));
    interrupts::set_vector(kSerialVector, g_saved_vector);
    g_installed = false;
}

// Drains the ring in arrival order and never waits: an empty ring gives a string of length 0.
void function_cget(const uint8_t*&, values::StringValue& out) {
    // The handler runs only at safe points, never inside this copy.
    int n = 0;
    while (g_ring.count > 0 && n < kSerialRingHeld) {
        out.chars[n++] = g_ring.bytes[g_ring.read++];
        --g_ring.count;
    }
    g_ring.count = 0;
    out.length = uint8_t(n);
}

}  // namespace

uint16_t open_serial() {
    // On a second open, saving the vector without this would record receive_handler as the one to
    // restore.
    if (g_installed) remove_handler();
    g_saved_vector = interrupts::vector(kSerialVector);
    interrupts::set_vector(kSerialVector, interrupts::native_address(receive_handler));
    ports::out8(uart::kBase + uart::kModemControl, kModemControlOn);
    ports::out8(uart::kBase + uart::kInterruptEnable, uart::kReceivedDataInterrupt);
    // Unmasked last, once the vector and the UART are ready.
    ports::out8(kPicMask, uint8_t(ports::in8(kPicMask) & ~kIrqMaskBit));
    g_installed = true;
    return kSerialChannel;
}

// Polls until the holding register is empty, looking for Escape on each pass.
void serial_send(uint8_t byte) {
    while (!(ports::in8(uart::kBase + uart::kLineStatus) & uart::kHoldingEmpty)) core::check_escape();
    ports::out8(uart::kBase + uart::kData, byte);
}

void install_serial_channel() {
    g_ring = ReceiveRing{};
    g_installed = false;
    uart::reset();
    values::install_string_function(program::tokens::kCgetS, function_cget);
}

}  // namespace files
