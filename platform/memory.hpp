// The emulated PC's 1 MiB real-mode address space.
//
// Two address forms, converted in one place:
//   Linear      a 20-bit physical address (paragraph * 16 + offset, wrapping at 1 MiB)
//   SegOff      a paragraph and a 16-bit offset, as a workspace address holds it
//               (paragraph in the high 16 bits, offset in the low 16 bits)
// Every multi-byte field is little-endian; rd16/wr16/rd32/wr32 are the only
// way to touch one. Nothing a BASIC program does can reach host memory: every
// access is masked to the 1 MiB space.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint32_t kLinearMask = kMemorySize - 1;

// The end of conventional memory: the workspace never reaches past it, so the
// free-byte figure is the same on every host.
constexpr uint16_t kConventionalTop = 0xA000;

// Video memory segments.
constexpr uint16_t kTextVideoSegment = 0xB800;
constexpr uint16_t kBiosDataSegment = 0x0040;

// The whole address space. A little slack after the end lets a 16-bit block
// access near the top never overrun the host array, even before masking.
extern uint8_t g_ram[kMemorySize + 0x10000];

struct Linear {
    uint32_t value;
};

struct SegOff {
    uint16_t segment;
    uint16_t offset;
    // A workspace address as BASIC programs see it: paragraph << 16 | offset.
    static SegOff from_workspace(uint32_t address) {
        return SegOff{static_cast<uint16_t>(address >> 16), static_cast<uint16_t>(address)};
    }
    uint32_t workspace() const { return uint32_t(segment) << 16 | offset; }
    Linear linear() const { return Linear{(uint32_t(segment) * 16 + offset) & kLinearMask}; }
};

// Video memory, A0000-BFFFF, belongs to the display adapter (platform/video_bus):
// an access there is decoded by the adapter's own rules (planes, banks, pages
// that are not there). Everything else is plain memory; the test is one compare.
constexpr uint32_t kVideoFirst = 0xA0000;
constexpr uint32_t kVideoSize = 0x20000;
namespace video_bus {
uint8_t read(uint32_t linear);
void write(uint32_t linear, uint8_t value);
}  // namespace video_bus

inline uint8_t rd8(Linear a) {
    const uint32_t v = a.value & kLinearMask;
    if (v - kVideoFirst < kVideoSize) [[unlikely]]
        return video_bus::read(v);
    return g_ram[v];
}
inline void wr8(Linear a, uint8_t v) {
    const uint32_t l = a.value & kLinearMask;
    if (l - kVideoFirst < kVideoSize) [[unlikely]]
        return video_bus::write(l, v);
    g_ram[l] = v;
}
inline uint16_t rd16(Linear a) {
    return uint16_t(rd8(a) | rd8(Linear{a.value + 1}) << 8);
}
inline void wr16(Linear a, uint16_t v) {
    wr8(a, uint8_t(v));
    wr8(Linear{a.value + 1}, uint8_t(v >> 8));
}
inline uint32_t rd32(Linear a) {
    return uint32_t(rd16(a)) | uint32_t(rd16(Linear{a.value + 2})) << 16;
}
inline void wr32(Linear a, uint32_t v) {
    wr16(a, uint16_t(v));
    wr16(Linear{a.value + 2}, uint16_t(v >> 16));
}

// Block access: a paragraph base and a 16-bit offset inside it. A 16-bit base
// times 16 is at most 0xFFFF0, so base * 16 + 65535 always lies inside g_ram
// and its slack: the pointer form needs no mask. It is valid only until the
// next block move.
inline uint8_t* block_ptr(uint16_t base, uint16_t offset = 0) {
    return g_ram + uint32_t(base) * 16 + offset;
}

// Little-endian fields, as every multi-byte field in memory and in files is.
static_assert(std::endian::native == std::endian::little,
              "the field helpers copy bytes as they are: a big-endian host needs swaps");
inline uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint64_t get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Clears the whole address space (start of the emulated machine).
void reset_memory();

}  // namespace platform
