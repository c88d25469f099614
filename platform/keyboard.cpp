// The BIOS key buffer, the shift flags and the keyboard and Ctrl-Break hooks.
#include "platform/keyboard.hpp"

#include <atomic>

#include "platform/memory.hpp"

namespace platform::keyboard {
namespace {

constexpr int kBufferSize = kBufferCapacity;
constexpr Linear kShiftFlags{0x417};

uint16_t g_buffer[kBufferSize];  // scan << 8 | ascii, as the BIOS keeps them
int g_head = 0;
int g_count = 0;
int g_pending_scan = -1;  // second half of an extended key
std::atomic<Handler> g_key_hook{nullptr};
Handler g_break_handler = nullptr;

}  // namespace

void reset() {
    g_head = 0;
    g_count = 0;
    g_pending_scan = -1;
    g_key_hook.store(nullptr);
    g_break_handler = nullptr;
    wr8(kShiftFlags, kCapsLock);
}

void press(uint8_t ascii, uint8_t scan) {
    if (g_count < kBufferSize) {  // a full BIOS buffer drops the key
        g_buffer[(g_head + g_count) % kBufferSize] = uint16_t(scan << 8 | ascii);
        ++g_count;
    }
    if (Handler h = g_key_hook.load()) h();
}

void press_extended(uint8_t scan) { press(0, scan); }

void ctrl_break() {
    if (g_break_handler) g_break_handler();
    if (Handler h = g_key_hook.load()) h();
}

void request_poll() {
    if (Handler h = g_key_hook.load()) h();
}

int buffer_count() { return g_count; }

bool buffer_empty() { return g_count == 0 && g_pending_scan < 0; }

int read_nowait() {
    if (g_pending_scan >= 0) {
        int scan = g_pending_scan;
        g_pending_scan = -1;
        return scan;
    }
    if (g_count == 0) return -1;
    uint16_t key = g_buffer[g_head];
    g_head = (g_head + 1) % kBufferSize;
    --g_count;
    uint8_t ascii = uint8_t(key);
    if (ascii == 0) g_pending_scan = key >> 8;
    return ascii;
}

uint8_t shift_flags() { return rd8(kShiftFlags); }
void set_shift_flags(uint8_t flags) { wr8(kShiftFlags, flags); }

void install(Handler key_hook, Handler break_handler) {
    g_key_hook.store(key_hook);
    g_break_handler = break_handler;
}

}  // namespace platform::keyboard
