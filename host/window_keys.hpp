// The window's keys: a key event of the host's keyboard becomes the key the
// PC keyboard (US layout) would have put in the BIOS buffer, as an ASCII code
// and a scan code.
//
// One table holds every key the PC knows with its four codes (plain, with
// Shift, with Ctrl, with Alt). Character keys without Ctrl or Alt are typed
// by the host's text input instead (so the host's keyboard layout and UTF-8
// characters are honoured); the table's plain and Shift codes then give only
// their scan code. Caps Lock and Num Lock are the emulated keyboard's own
// toggles (bits of 0040:0017), not the host's.
#pragma once

#include <cstdint>

#include "host/terminal_keys.hpp"

namespace host::window_keys {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

enum class Action : uint8_t {
    kNone,        // no key (or one the PC keyboard does not deliver)
    kKey,         // `key` goes to the BIOS buffer
    kText,        // the character comes with the host's text input; `key.scan` is its scan code
    kBreak,       // Ctrl-Break
    kFullscreen,  // Alt+Enter, F11: the window's own
    kPaste,       // Ctrl+Shift+V, Shift+Insert: the host's clipboard is typed
    kCopy,        // Ctrl+Shift+C: the text screen goes to the host's clipboard
};

struct Result {
    Action action = Action::kNone;
    Key key{0, 0};
};

// What a key press does. `sdl_scancode` is the host's position code of the
// key (an SDL_Scancode).
Result translate(int sdl_scancode, const Modifiers& m);

// A character from the host's text input as the PC types it: letters take
// their case from Shift and the emulated Caps Lock (Caps Lock with Shift gives
// small letters), other characters are as given.
uint8_t apply_caps(uint8_t ascii, bool shift, bool caps_lock);

// The digit of a keypad digit key, or -1 (Alt with keypad digits types a
// character by its code).
int keypad_digit(int sdl_scancode);

}  // namespace host::window_keys
