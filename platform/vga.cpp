// The colour display adapter: registers, ports and the window's decoding.
#include "platform/vga.hpp"

#include "platform/display.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"

namespace platform::vga {

// Port accesses change g_regs, and the window's read() and write() consult it to find out whether
// an address answers and whether it lands in g_ram or in the four planes. A planar read fills the
// latches and a later planar write merges them back, so the order of memory accesses matters.
// Accepted writes to either side end in display::touch(). The two colour functions turn the same
// registers into RGB values.
Registers g_regs;
Timing g_timing;

namespace {

// Graphics controller registers.
enum : uint8_t {
    kSetReset = 0,
    kEnableSetReset = 1,
    kColourCompare = 2,
    kDataRotate = 3,
    kReadMapSelect = 4,
    kGraphicsMode = 5,
    kMiscellaneous = 6,
    kColourDontCare = 7,
    kBitMask = 8,
};
constexpr uint8_t kSeqMapMask = 2, kSeqMemoryMode = 4;

struct Window {
    uint32_t base, size;
};
// The power-on value 0x0E has 3 in this field, which selects the 32 KiB at B8000.
Window window() {
    switch ((g_regs.gc[kMiscellaneous] >> 2) & 3) {
        case 0: return {0xA0000, 0x20000};
        case 1: return {0xA0000, 0x10000};
        case 2: return {0xB0000, 0x8000};
        default: return {0xB8000, 0x8000};
    }
}

// Both bits must fit: 0x06 in the register is planar, while 0x02 (odd/even) and 0x0E (chain 4) go
// to g_ram.
bool planar() { return (g_regs.seq[kSeqMemoryMode] & 0x0C) == 0x04; }  // odd/even off, chain 4 off

uint8_t combine(uint8_t value, uint8_t latch) {
    switch ((g_regs.gc[kDataRotate] >> 3) & 3) {
        case 1: return value & latch;
        case 2: return value | latch;
        case 3: return value ^ latch;
        default: return value;
    }
}

// Rotates to the right, bits leaving at the bottom coming back at the top: 0x81 by 1 gives 0xC0.
uint8_t rotate(uint8_t v) {
    const int n = g_regs.gc[kDataRotate] & 7;
    return n ? uint8_t(v >> n | v << (8 - n)) : v;
}

void write_planes(uint32_t offset, uint8_t value) {
    const Registers& r = g_regs;
    const uint8_t mode = r.gc[kGraphicsMode] & 3;
    uint8_t mask = r.gc[kBitMask];
    // In mode 3 the processor's byte only narrows the bit mask, and the colour comes from
    // set/reset: bit mask 0xF0 with a rotated byte of 0x3C leaves 0x30.
    if (mode == 3) mask &= rotate(value);
    for (int p = 0; p < kPlanes; ++p) {
        if (!(r.seq[kSeqMapMask] >> p & 1)) continue;
        uint8_t v;
        const uint8_t latch = r.latch[p];
        switch (mode) {
            case 0: {
                // Chosen plane by plane: a forced plane takes eight copies of its set/reset bit,
                // the others the rotated byte.
                const bool forced = r.gc[kEnableSetReset] >> p & 1;
                v = forced ? uint8_t(r.gc[kSetReset] >> p & 1 ? 0xFF : 0) : rotate(value);
                v = combine(v, latch);
                break;
            }
            // Copies what the last planar read latched, past the bit mask and the function select,
            // so one read and one write move a byte in all the enabled planes.
            case 1: g_planes[p][offset] = latch; continue;
            // The value's low four bits are a colour, one bit to a plane: 5 gives 0xFF in planes 0
            // and 2 and 0 in the others, before the function select.
            case 2: v = combine(uint8_t(value >> p & 1 ? 0xFF : 0), latch); break;
            default: v = combine(uint8_t(r.gc[kSetReset] >> p & 1 ? 0xFF : 0), latch); break;
        }
        // Bits outside the mask come from the latch, not from memory, so a program must read the
        // address first to keep them. With v 0xFF, latch 0xAA and mask 0x0F the result is 0xAF.
        g_planes[p][offset] = uint8_t((v & mask) | (latch & ~mask));
    }
}

uint8_t read_planes(uint32_t offset) {
    Registers& r = g_regs;
    // All four latches load in either read mode, whichever plane is returned, since the next write
    // may need any of them.
    for (int p = 0; p < kPlanes; ++p) r.latch[p] = g_planes[p][offset];
    if (!(r.gc[kGraphicsMode] & 0x08)) return r.latch[r.gc[kReadMapSelect] & 3];
    // Colour compare: a bit is set where every plane that counts matches.
    uint8_t same = 0xFF;
    for (int p = 0; p < kPlanes; ++p) {
        // A clear bit leaves the plane out; with all four clear every pixel matches and the result
        // is 0xFF.
        if (!(r.gc[kColourDontCare] >> p & 1)) continue;
        const uint8_t want = r.gc[kColourCompare] >> p & 1 ? 0xFF : 0;
        same &= uint8_t(~(r.latch[p] ^ want));
    }
    return same;
}

// Ports.
uint8_t read_port(uint16_t port, void*) {
    Registers& r = g_regs;
    switch (port) {
        case 0x3C0: return r.attr_index;
        case 0x3C1: return r.attr_index < 0x15 ? r.attr[r.attr_index] : 0xFF;
        case 0x3C4: return r.seq_index;
        case 0x3C5: return r.seq_index < 5 ? r.seq[r.seq_index] : 0xFF;
        case 0x3C6: return r.dac_mask;
        case 0x3C7: return r.dac_reading ? 0x03 : 0x00;
        case 0x3C8: return r.dac_write;
        case 0x3C9: {
            const uint8_t v = r.dac[r.dac_read][r.dac_component];
            // Reads and writes share this component counter. After blue the index moves on by
            // itself, wrapping from 255 to 0, so a whole palette can be transferred after setting
            // the index once.
            if (++r.dac_component == 3) {
                r.dac_component = 0;
                ++r.dac_read;
            }
            return v;
        }
        case 0x3CC: return r.misc;
        case 0x3CE: return r.gc_index;
        case 0x3CF: return r.gc_index < 9 ? r.gc[r.gc_index] : 0xFF;
        case 0x3B4:
        case 0x3D4: return r.crtc_index;
        case 0x3B5:
        case 0x3D5: return r.crtc_index < 0x19 ? r.crtc[r.crtc_index] : 0xFF;
        case 0x3BA:
        case 0x3DA:
            // Retrace and display-enable toggle at every read, so that a
            // program waiting for either is not kept waiting.
            r.attr_data_next = false;
            r.status ^= 0x09;
            return r.status;
        case 0x3D8: return r.cga_mode;
        case 0x3D9: return r.cga_colour;
        default: return 0xFF;
    }
}

void write_port(uint16_t port, uint8_t value, void*) {
    Registers& r = g_regs;
    // The CRT controller answers at 0x3B4 or 0x3D4 as the miscellaneous
    // output register's bit 0 says.
    const bool colour_crtc = r.misc & 1;
    switch (port) {
        case 0x3C0:
            if (!r.attr_data_next) {
                r.attr_index = value & 0x3F;
            } else if ((r.attr_index & 0x1F) < 0x15) {
                r.attr[r.attr_index & 0x1F] = value;
            }
            r.attr_data_next = !r.attr_data_next;
            break;
        case 0x3C2: r.misc = value; break;
        case 0x3C4: r.seq_index = value; break;
        case 0x3C5:
            if (r.seq_index < 5) r.seq[r.seq_index] = value;
            break;
        case 0x3C6: r.dac_mask = value; break;
        case 0x3C7:
            r.dac_read = value;
            r.dac_component = 0;
            r.dac_reading = true;
            break;
        case 0x3C8:
            r.dac_write = value;
            r.dac_component = 0;
            r.dac_reading = false;
            break;
        case 0x3C9:
            r.dac[r.dac_write][r.dac_component] = value & 0x3F;
            if (++r.dac_component == 3) {
                r.dac_component = 0;
                ++r.dac_write;
            }
            break;
        case 0x3CE: r.gc_index = value; break;
        case 0x3CF:
            if (r.gc_index < 9) r.gc[r.gc_index] = value;
            break;
        case 0x3B4:
        case 0x3D4:
            // A write to the address not selected is dropped. The power-on value of misc, 0x67,
            // has bit 0 set and selects 0x3D4.
            if ((port == 0x3D4) == colour_crtc) r.crtc_index = value;
            break;
        case 0x3B5:
        case 0x3D5:
            if ((port == 0x3D5) == colour_crtc && r.crtc_index < 0x19) r.crtc[r.crtc_index] = value;
            break;
        case 0x3D8: r.cga_mode = value; break;
        case 0x3D9: r.cga_colour = value; break;
        default: return;
    }
    display::touch();
}

}  // namespace

void attach() {
    g_regs = Registers{};
    g_timing = Timing{};
    ports::map(0x3C0, 0x3CF, read_port, write_port);
    ports::map(0x3D4, 0x3D5, read_port, write_port);
    ports::map(0x3D8, 0x3DA, read_port, write_port);
    ports::map(0x3B4, 0x3B5, read_port, write_port);
    ports::map(0x3BA, 0x3BA, read_port, write_port);
}

uint8_t read(uint32_t linear) {
    const Window w = window();
    // The subtraction is unsigned, so an address below the base wraps to a huge offset and the one
    // comparison rejects both sides: 0xA0000 against base 0xB8000 gives 0xFFFE8000.
    const uint32_t offset = linear - w.base;
    if (offset >= w.size) return 0xFF;
    // The window may span 128 KiB but a plane holds 64, so the upper half repeats the lower:
    // offset 0x10005 reaches byte 5.
    if (planar()) return read_planes(offset & (kPlaneSize - 1));
    return g_ram[linear];
}

void write(uint32_t linear, uint8_t value) {
    const Window w = window();
    const uint32_t offset = linear - w.base;
    if (offset >= w.size) return;
    if (planar())
        write_planes(offset & (kPlaneSize - 1), value);
    else
        g_ram[linear] = value;
    display::touch();
}

uint32_t dac_rgb(uint8_t index) {
    const uint8_t* c = g_regs.dac[index & g_regs.dac_mask];
    // Repeats the top two bits at the bottom so that the range is filled: 63 becomes 255, 32
    // becomes 130 and 0 stays 0.
    auto eight = [](uint8_t six) { return uint32_t(six << 2 | six >> 4); };
    return eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
}

uint32_t attribute_rgb(uint8_t index) {
    const Registers& r = g_regs;
    // With palette value 0x3A and 0x05 in register 0x14, the result is 0x5A when bit 7 of the mode
    // control is set, and 0x7A when it is clear.
    uint8_t v = r.attr[index & 15] & 0x3F;
    // Colour select (register 0x14) supplies the DAC index's bits 6-7, and
    // bits 4-5 too when the mode control register's bit 7 asks.
    if (r.attr[0x10] & 0x80)
        v = uint8_t((v & 0x0F) | (r.attr[0x14] & 0x0F) << 4);
    else
        v = uint8_t(v | (r.attr[0x14] & 0x0C) << 4);
    return dac_rgb(v);
}

}  // namespace platform::vga
