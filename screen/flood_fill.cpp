// Flood fill: spans filled from seeds taken first in, first out, each span
// seeding the runs of open pixels above and below it. The seeds wait in a
// ring at the start of the control-stack block, in the room below the
// stack's top; the fill is bounded by the screen, not the graphics window.
//
// Seed (6 bytes):  +0 x (16 bits)  +2 y (16 bits)  +4 offset of its byte in
// video memory (16 bits). The ring starts with 4092 bytes (682 seeds); when
// more seeds are waiting it takes more of the free room below the stack's
// top, extending the control stack when that room runs out, so that a fill
// always finishes. Only when the workspace has no room left at all is a seed
// dropped (the part of the area it stood for stays unfilled).
#include <cstring>

#include "core/control_stack.hpp"
#include "core/workspace.hpp"
#include "platform/memory.hpp"
#include "screen/drawing.hpp"

namespace screen {

namespace {

constexpr uint16_t kSeedSize = 6;
constexpr uint16_t kRingBytes = 4096;
constexpr uint16_t kGrowStep = 64 * kSeedSize;

class SeedRing {
public:
    SeedRing() {
        // The stack's top must lie above the ring.
        while (core::g_stack_top <= kRingBytes) core::extend_control_stack();
        capacity_ = kRingBytes - kRingBytes % kSeedSize;
    }
    bool empty() const { return count_ == 0; }

    void push(int x, int y, uint16_t byte_offset) {
        if (count_ * kSeedSize >= capacity_ && !grow()) return;
        uint8_t* p = core::block_ptr(core::kControlStackBlock, tail_);
        platform::put16(p, uint16_t(x));
        platform::put16(p + 2, uint16_t(y));
        platform::put16(p + 4, byte_offset);
        tail_ = next(tail_);
        ++count_;
    }
    void pop(int& x, int& y) {
        const uint8_t* p = core::block_ptr(core::kControlStackBlock, head_);
        x = int16_t(platform::get16(p));
        y = int16_t(platform::get16(p + 2));
        head_ = next(head_);
        --count_;
    }

private:
    uint32_t next(uint32_t at) const {
        at += kSeedSize;
        return at >= capacity_ ? 0 : at;
    }
    // More room for a full ring: the free bytes between the ring and the
    // stack's top, or else 256 more from extending the stack.
    bool grow() {
        uint32_t room = core::g_stack_top > capacity_ ? core::g_stack_top - capacity_ : 0;
        if (room < kSeedSize) {
            if (!core::control_stack_can_extend()) return false;
            core::extend_control_stack();  // moves the block's bytes, the ring's too, up 256
            uint8_t* block = core::block_ptr(core::kControlStackBlock);
            std::memmove(block, block + 256, capacity_);
            room = core::g_stack_top - capacity_;
        }
        uint32_t extra = room < kGrowStep ? room : kGrowStep;
        extra -= extra % kSeedSize;
        // Full: head == tail. Open the gap at the head.
        uint8_t* block = core::block_ptr(core::kControlStackBlock);
        std::memmove(block + head_ + extra, block + head_, capacity_ - head_);
        head_ += extra;
        capacity_ += extra;
        return true;
    }

    uint32_t capacity_ = 0, head_ = 0, tail_ = 0, count_ = 0;
};

}  // namespace

void flood_fill(const Surface& s, int x, int y) {
    const uint8_t colour_mask = s.kind == Surface::kPlanar ? 15 : uint8_t((1u << s.bits_per_pixel) - 1);
    const uint8_t fill = g_graphics.foreground & colour_mask;
    if (!s.on_screen(x, y) || pixel_colour(s, x, y) == fill) return;
    const Pen pen = make_pen(s, fill, 0);
    auto open = [&](int px, int py) { return pixel_colour(s, px, py) != fill; };
    auto byte_of = [&](int px, int py) {
        return uint16_t(s.row_offset(py) + uint32_t((px * s.bits_per_pixel) >> 3));
    };
    SeedRing ring;
    ring.push(x, y, byte_of(x, y));
    while (!ring.empty()) {
        int sx, sy;
        ring.pop(sx, sy);
        if (!open(sx, sy)) continue;  // filled since it was queued
        int right = sx, left = sx;
        while (right < s.largest_x && open(right + 1, sy)) ++right;
        while (left > 0 && open(left - 1, sy)) --left;
        put_span(s, sy, left, right, pen);
        for (int ny = sy + 1; ny >= sy - 1; ny -= 2) {
            if (ny < 0 || ny >= s.rows) continue;
            bool in_run = false;
            for (int px = left; px <= right; ++px) {
                const bool o = open(px, ny);
                if (o && !in_run) ring.push(px, ny, byte_of(px, ny));
                in_run = o;
            }
        }
    }
}

}  // namespace screen
