// The window's key table: a host key with its modifiers gives the code the PC
// keyboard would have put in the BIOS buffer.
#include "host/window_keys.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using host::Key;
using host::window_keys::Action;
using host::window_keys::Modifiers;

constexpr Modifiers kPlain{};
constexpr Modifiers kShift{true, false, false, false, false};
constexpr Modifiers kCtrl{false, true, false, false, false};
constexpr Modifiers kAlt{false, false, true, false, false};
constexpr Modifiers kCtrlShift{true, true, false, false, false};
constexpr Modifiers kNumLock{false, false, false, false, true};
constexpr Modifiers kNumLockShift{true, false, false, false, true};

struct Case {
    const char* what;
    SDL_Scancode key;
    Modifiers m;
    Action action;
    uint8_t ascii;
    uint8_t scan;
};

const Case kCases[] = {
    // Function keys for *KEY: each modifier has its own scan codes.
    {"F1", SDL_SCANCODE_F1, kPlain, Action::kKey, 0, 59},
    {"F10", SDL_SCANCODE_F10, kPlain, Action::kKey, 0, 68},
    {"Shift F1", SDL_SCANCODE_F1, kShift, Action::kKey, 0, 84},
    {"Ctrl F10", SDL_SCANCODE_F10, kCtrl, Action::kKey, 0, 103},
    {"Alt F1", SDL_SCANCODE_F1, kAlt, Action::kKey, 0, 104},
    // Cursor and editing keys (copy editing, the copy key).
    {"up", SDL_SCANCODE_UP, kPlain, Action::kKey, 0, 72},
    {"down", SDL_SCANCODE_DOWN, kPlain, Action::kKey, 0, 80},
    {"left", SDL_SCANCODE_LEFT, kPlain, Action::kKey, 0, 75},
    {"right", SDL_SCANCODE_RIGHT, kPlain, Action::kKey, 0, 77},
    {"shifted right", SDL_SCANCODE_RIGHT, kShift, Action::kKey, 0, 77},
    {"Home", SDL_SCANCODE_HOME, kPlain, Action::kKey, 0, 71},
    {"End", SDL_SCANCODE_END, kPlain, Action::kKey, 0, 79},
    {"Page Up", SDL_SCANCODE_PAGEUP, kPlain, Action::kKey, 0, 73},
    {"Page Down", SDL_SCANCODE_PAGEDOWN, kPlain, Action::kKey, 0, 81},
    {"Insert", SDL_SCANCODE_INSERT, kPlain, Action::kKey, 0, 82},
    {"Delete", SDL_SCANCODE_DELETE, kPlain, Action::kKey, 0, 83},
    {"Ctrl left", SDL_SCANCODE_LEFT, kCtrl, Action::kKey, 0, 115},
    // Control keys.
    {"Escape", SDL_SCANCODE_ESCAPE, kPlain, Action::kKey, 27, 1},
    {"Return", SDL_SCANCODE_RETURN, kPlain, Action::kKey, 13, 28},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, kPlain, Action::kKey, 13, 28},
    {"Ctrl Return", SDL_SCANCODE_RETURN, kCtrl, Action::kKey, 10, 28},
    {"Backspace", SDL_SCANCODE_BACKSPACE, kPlain, Action::kKey, 8, 14},
    {"Ctrl Backspace", SDL_SCANCODE_BACKSPACE, kCtrl, Action::kKey, 127, 14},
    {"Tab", SDL_SCANCODE_TAB, kPlain, Action::kKey, 9, 15},
    {"Shift Tab", SDL_SCANCODE_TAB, kShift, Action::kKey, 0, 15},
    // Ctrl and Alt chords come from the table, not the text input.
    {"Ctrl A", SDL_SCANCODE_A, kCtrl, Action::kKey, 1, 30},
    {"Ctrl Z", SDL_SCANCODE_Z, kCtrl, Action::kKey, 26, 44},
    {"Ctrl C is a key", SDL_SCANCODE_C, kCtrl, Action::kKey, 3, 46},
    {"Ctrl S", SDL_SCANCODE_S, kCtrl, Action::kKey, 19, 31},
    {"Ctrl B", SDL_SCANCODE_B, kCtrl, Action::kKey, 2, 48},
    {"Ctrl 2", SDL_SCANCODE_2, kCtrl, Action::kKey, 0, 3},
    {"Ctrl 1 gives nothing", SDL_SCANCODE_1, kCtrl, Action::kNone, 0, 0},
    {"Alt X", SDL_SCANCODE_X, kAlt, Action::kKey, 0, 45},
    {"Alt 1", SDL_SCANCODE_1, kAlt, Action::kKey, 0, 120},
    {"Alt =", SDL_SCANCODE_EQUALS, kAlt, Action::kKey, 0, 131},
    // Character keys are typed by the text input; the table gives the scan code.
    {"letter", SDL_SCANCODE_A, kPlain, Action::kText, 'a', 30},
    {"shifted digit", SDL_SCANCODE_1, kShift, Action::kText, '!', 2},
    {"space", SDL_SCANCODE_SPACE, kPlain, Action::kText, ' ', 57},
    // The keypad: Num Lock, or Shift against it, chooses digits.
    {"keypad 7", SDL_SCANCODE_KP_7, kPlain, Action::kKey, 0, 71},
    {"keypad 7, Num Lock", SDL_SCANCODE_KP_7, kNumLock, Action::kKey, '7', 71},
    {"keypad 7, Num Lock and Shift", SDL_SCANCODE_KP_7, kNumLockShift, Action::kKey, 0, 71},
    {"keypad 5", SDL_SCANCODE_KP_5, kPlain, Action::kKey, 0, 76},
    {"keypad 0, Num Lock", SDL_SCANCODE_KP_0, kNumLock, Action::kKey, '0', 82},
    {"keypad full stop", SDL_SCANCODE_KP_PERIOD, kPlain, Action::kKey, 0, 83},
    {"keypad minus", SDL_SCANCODE_KP_MINUS, kPlain, Action::kKey, '-', 74},
    // Ctrl-Break, and the window's own keys.
    {"Ctrl Pause", SDL_SCANCODE_PAUSE, kCtrl, Action::kBreak, 0, 0},
    {"Ctrl Scroll Lock", SDL_SCANCODE_SCROLLLOCK, kCtrl, Action::kBreak, 0, 0},
    {"Pause alone", SDL_SCANCODE_PAUSE, kPlain, Action::kNone, 0, 0},
    {"F11", SDL_SCANCODE_F11, kPlain, Action::kFullscreen, 0, 0},
    {"Alt Return", SDL_SCANCODE_RETURN, kAlt, Action::kFullscreen, 0, 0},
    {"Ctrl Shift V", SDL_SCANCODE_V, kCtrlShift, Action::kPaste, 0, 0},
    {"Shift Insert", SDL_SCANCODE_INSERT, kShift, Action::kPaste, 0, 0},
    {"Ctrl Shift C", SDL_SCANCODE_C, kCtrlShift, Action::kCopy, 0, 0},
    {"a key the PC lacks", SDL_SCANCODE_APPLICATION, kPlain, Action::kNone, 0, 0},
};

TEST(WindowKeys, EveryKeyGivesThePcCode) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto r = host::window_keys::translate(c.key, c.m);
        EXPECT_EQ(int(r.action), int(c.action));
        if (c.action == Action::kKey || c.action == Action::kText) {
            EXPECT_EQ(int(r.key.ascii), int(c.ascii));
            EXPECT_EQ(int(r.key.scan), int(c.scan));
        }
    }
}

// The window's table and the terminal's scan codes of typed characters must
// stay in step: a character typed in either host has the same scan code.
TEST(WindowKeys, TypedCharactersHaveTheTerminalsScanCodes) {
    int seen = 0;
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
        for (Modifiers m : {kPlain, kShift}) {
            auto r = host::window_keys::translate(key, m);
            if (r.action != Action::kText) continue;
            if (key == SDL_SCANCODE_NONUSBACKSLASH) continue;  // the second backslash key
            ++seen;
            EXPECT_EQ(int(host::scan_of_ascii(r.key.ascii)), int(r.key.scan))
                << "character " << int(r.key.ascii);
        }
    }
    EXPECT_EQ(seen, 2 * 48);  // 26 letters, 10 digits, 11 punctuation keys and space
}

struct CapsCase {
    uint8_t typed;
    bool shift;
    bool caps;
    uint8_t gives;
};

TEST(WindowKeys, CapsLockIsTheEmulatedKeyboards) {
    const CapsCase cases[] = {
        {'a', false, true, 'A'},   // Caps Lock gives capitals
        {'A', true, true, 'a'},    // and Shift against it small letters
        {'a', false, false, 'a'},  // the host's own Caps Lock does not count
        {'A', false, false, 'a'}, {'z', true, false, 'Z'},
        {'1', true, true, '1'},  // only letters change
        {'@', false, true, '@'},  {'[', false, true, '['},
        {'`', false, true, '`'},  {0x84, false, true, 0x84},  // nor code-page letters
    };
    for (const CapsCase& c : cases)
        EXPECT_EQ(int(host::window_keys::apply_caps(c.typed, c.shift, c.caps)), int(c.gives))
            << "typed " << int(c.typed) << " shift " << c.shift << " caps " << c.caps;
}

}  // namespace
