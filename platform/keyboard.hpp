// The PC keyboard as the interpreter sees it: the BIOS key buffer, the shift
// flags at 0040:0017, the keyboard hook and the Ctrl-Break handler.
//
// A host feeds keys with press(); the interpreter reads them with
// read_nowait(), which behaves as the DOS direct console input: an extended
// key comes as a 0 followed, on the next read, by its scan code.
#pragma once

#include <cstdint>

namespace platform::keyboard {

// Shift-state bits of the BIOS keyboard flags byte.
enum ShiftBits : uint8_t {
    kRightShift = 0x01,
    kLeftShift = 0x02,
    kCtrl = 0x04,
    kAlt = 0x08,
    kScrollLock = 0x10,
    kNumLock = 0x20,
    kCapsLock = 0x40,
    kInsert = 0x80,
};

// Scan codes of the extended keys the interpreter knows.
enum Scan : uint8_t {
    kScanF1 = 59,
    kScanF10 = 68,
    kScanHome = 71,
    kScanUp = 72,
    kScanPageUp = 73,
    kScanLeft = 75,
    kScanRight = 77,
    kScanEnd = 79,
    kScanDown = 80,
    kScanPageDown = 81,
    kScanInsert = 82,
    kScanDelete = 83,
};

void reset();

// Host side: an ordinary key (ascii != 0) or an extended key (ascii 0, scan).
void press(uint8_t ascii, uint8_t scan = 0);
void press_extended(uint8_t scan);
// Host side: Ctrl-Break (the window host's Ctrl-Break key).
void ctrl_break();
bool buffer_empty();
// Keys waiting in the BIOS buffer (extended keys count once).
int buffer_count();
constexpr int kBufferCapacity = 16;

// From any thread: make the interpreter poll the keyboard soon (runs the
// key hook, which only sets a flag).
void request_poll();

// Interpreter side: next key code without waiting and without echo, or -1.
int read_nowait();

uint8_t shift_flags();
void set_shift_flags(uint8_t flags);

// Handlers the interpreter installs: the hook runs on every key press, the
// break handler on Ctrl-Break.
using Handler = void (*)();
void install(Handler key_hook, Handler break_handler);

}  // namespace platform::keyboard
