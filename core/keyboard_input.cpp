// The type-ahead ring, poll_keyboard, the Ctrl-S pause and function-key expansion.
#include "core/keyboard_input.hpp"

#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/keyboard.hpp"
#include "platform/timer.hpp"
#include "screen/sound.hpp"
#include "screen/vdu.hpp"

namespace core {

TypeAhead g_typeahead;
FunctionKey g_function_keys[kFunctionKeys];

namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlS = 19;
constexpr uint8_t kEscape = 27;

void key_hook() { g_run_flags |= kRunKeyPressed; }

// Ctrl-Break queues a Ctrl-C; a nearly full ring has its last key replaced.
void break_handler() {
    if (g_typeahead.count >= 254)
        g_typeahead.ring[uint8_t(g_typeahead.write - 1)] = kCtrlC;
    else
        typeahead_put(kCtrlC);
}

// A key from the keyboard without waiting, or -1.
int read_key() { return platform::keyboard::read_nowait(); }

// The key, or -1 after letting the host deliver what it has.
int fetch_key(bool waiting) {
    int k = read_key();
    if (k < 0) {
        platform::host().pump_keys(waiting);
        k = read_key();
    }
    return k;
}

void queue_function_key(int n) {
    const FunctionKey& f = g_function_keys[n];
    const uint8_t* text = block_ptr(kKeyStringBlock, f.offset);
    for (int i = 0; i < f.length; ++i)
        if (g_typeahead.count < 255) typeahead_put(text[i]);
}

// Function-key entry of an extended key, or -1.
int function_key_of_scan(int scan) {
    if (scan >= 59 && scan <= 83) return scan - 58;
    return -1;
}

void escape_read() {
    typeahead_clear();
    typeahead_put(kEscape);
}

// Ctrl-S: wait until Ctrl-S again or Escape. Returns true for Escape.
bool pause() {
    for (;;) {
        int k = fetch_key(true);
        if (k < 0) continue;
        if (k == kCtrlS) return false;
        if (k == kEscape) {
            if (key_defined(kEscapeKey)) {
                queue_function_key(kEscapeKey);
                continue;
            }
            return true;
        }
        if (k == kCtrlC) {
            screen::g_vdu.flags &= uint8_t(~screen::kVduPrinterEcho);
            continue;
        }
        if (k == 0) read_key();  // an extended key's scan code
        screen::vdu_write(7);
    }
}

}  // namespace

void reset_keyboard_input() {
    std::memset(&g_typeahead, 0, sizeof g_typeahead);
    std::memset(g_function_keys, 0, sizeof g_function_keys);
}

void typeahead_clear() {
    g_typeahead.read = g_typeahead.write;
    g_typeahead.count = 0;
}

void typeahead_put(uint8_t key) {
    g_typeahead.ring[g_typeahead.write++] = key;
    ++g_typeahead.count;
}

bool typeahead_empty() { return g_typeahead.count == 0; }

uint8_t typeahead_get() {
    --g_typeahead.count;
    return g_typeahead.ring[g_typeahead.read++];
}

void typeahead_put_back(uint8_t key) {
    g_typeahead.ring[--g_typeahead.read] = key;
    ++g_typeahead.count;
}

void typeahead_unput() {
    if (g_typeahead.count) {
        --g_typeahead.write;
        --g_typeahead.count;
    }
}

void install_keyboard_handlers() { platform::keyboard::install(key_hook, break_handler); }

int poll_keyboard() {
    // A safe point: devices' interrupts are delivered; then keys that reached
    // the host since the last poll go to the keyboard.
    platform::interrupts::service();
    platform::host().pump_keys(false);
    for (;;) {
        int k = read_key();
        if (k < 0) {
            g_run_flags &= uint8_t(~kRunKeyPressed);
            return 0;
        }
        if (k == kCtrlS) {
            if (pause()) {
                escape_read();
                return kEscape;
            }
            continue;
        }
        if (k == kEscape) {
            if (key_defined(kEscapeKey)) {
                queue_function_key(kEscapeKey);
                continue;
            }
            escape_read();
            return kEscape;
        }
        if (k == 0) {
            int scan = read_key();
            if (scan < 0) scan = 0;
            if (g_typeahead.count >= 254) {
                typeahead_clear();
                continue;
            }
            int n = function_key_of_scan(scan);
            if (n > 0 && key_defined(n)) {
                queue_function_key(n);
            } else {
                typeahead_put(0);
                typeahead_put(uint8_t(scan));
            }
            continue;
        }
        if (g_typeahead.count >= 254) {
            typeahead_clear();  // the type-ahead is discarded
            continue;
        }
        typeahead_put(uint8_t(k));
    }
}

bool take_escape() {
    if (poll_keyboard() != kEscape) return false;
    typeahead_unput();
    return true;
}

void check_escape() {
    if (take_escape()) raise_error(kErrEscape);
}

uint8_t wait_key() {
    while (typeahead_empty()) {
        if (poll_keyboard() == kEscape) break;
        if (typeahead_empty()) {
            // While notes play the wait wakes for every tick, so that the
            // timer handler moves them on.
            if (screen::note_playing())
                platform::timer::idle_until_tick();
            else
                platform::host().pump_keys(true);
            g_run_flags |= kRunKeyPressed;
        }
    }
    return typeahead_get();
}

}  // namespace core
