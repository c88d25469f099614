// The window's key table: host key positions to the PC keyboard's codes.
#include "host/window_keys.hpp"

#include <SDL.h>

namespace host::window_keys {
namespace {

// Turns one key press into an action and a BIOS key code by choosing among the columns of a
// constant table. translate() first picks out the combinations that bypass the table, then find()
// fetches the row for the position, the modifiers select one of its four codes, and key_of()
// splits that code into ASCII and scan bytes. Alt outranks Ctrl, which outranks Shift and Num
// Lock. A missing row or a zero code ends as an empty Result. Nothing is remembered between calls:
// the caller passes in the modifier and lock state, and apply_caps() and keypad_digit() work apart
// from the table.
enum class Kind : uint8_t {
    kChar,    // typed through the host's text input unless Ctrl or Alt is held
    kKey,     // always from the table
    kKeypad,  // keypad digit keys: Num Lock (or Shift) chooses digit or cursor key
};

// A BIOS key code: scan code in the high byte, ASCII code in the low one; 0
// where the combination gives no key.
constexpr uint16_t C(int scan, int ascii) {
    // C(0x1E,'a') packs to 0x1E61. `ascii` must stay within 0-255, or its upper bits would spill
    // into the scan code.
    return uint16_t(scan << 8 | ascii);
}

// One key position with its code under each modifier. A bare 0 means no key, whereas C(0x1E,0) is
// 0x1E00, a real key that has only a scan code.
struct Row {
    // Must be unique in the table, since find() stops at the first match.
    SDL_Scancode sdl;
    Kind kind;
    // The rows are filled by position, so this order has to match the columns of kRows.
    uint16_t plain, shift, ctrl, alt;
};

// clang-format off
constexpr Row kRows[] = {
    // Letters: Ctrl gives codes 1-26, Alt the scan code alone.
    {SDL_SCANCODE_A, Kind::kChar, C(0x1E,'a'), C(0x1E,'A'), C(0x1E, 1), C(0x1E,0)},
    {SDL_SCANCODE_B, Kind::kChar, C(0x30,'b'), C(0x30,'B'), C(0x30, 2), C(0x30,0)},
    {SDL_SCANCODE_C, Kind::kChar, C(0x2E,'c'), C(0x2E,'C'), C(0x2E, 3), C(0x2E,0)},
    {SDL_SCANCODE_D, Kind::kChar, C(0x20,'d'), C(0x20,'D'), C(0x20, 4), C(0x20,0)},
    {SDL_SCANCODE_E, Kind::kChar, C(0x12,'e'), C(0x12,'E'), C(0x12, 5), C(0x12,0)},
    {SDL_SCANCODE_F, Kind::kChar, C(0x21,'f'), C(0x21,'F'), C(0x21, 6), C(0x21,0)},
    {SDL_SCANCODE_G, Kind::kChar, C(0x22,'g'), C(0x22,'G'), C(0x22, 7), C(0x22,0)},
    {SDL_SCANCODE_H, Kind::kChar, C(0x23,'h'), C(0x23,'H'), C(0x23, 8), C(0x23,0)},
    {SDL_SCANCODE_I, Kind::kChar, C(0x17,'i'), C(0x17,'I'), C(0x17, 9), C(0x17,0)},
    {SDL_SCANCODE_J, Kind::kChar, C(0x24,'j'), C(0x24,'J'), C(0x24,10), C(0x24,0)},
    {SDL_SCANCODE_K, Kind::kChar, C(0x25,'k'), C(0x25,'K'), C(0x25,11), C(0x25,0)},
    {SDL_SCANCODE_L, Kind::kChar, C(0x26,'l'), C(0x26,'L'), C(0x26,12), C(0x26,0)},
    {SDL_SCANCODE_M, Kind::kChar, C(0x32,'m'), C(0x32,'M'), C(0x32,13), C(0x32,0)},
    {SDL_SCANCODE_N, Kind::kChar, C(0x31,'n'), C(0x31,'N'), C(0x31,14), C(0x31,0)},
    {SDL_SCANCODE_O, Kind::kChar, C(0x18,'o'), C(0x18,'O'), C(0x18,15), C(0x18,0)},
    {SDL_SCANCODE_P, Kind::kChar, C(0x19,'p'), C(0x19,'P'), C(0x19,16), C(0x19,0)},
    {SDL_SCANCODE_Q, Kind::kChar, C(0x10,'q'), C(0x10,'Q'), C(0x10,17), C(0x10,0)},
    {SDL_SCANCODE_R, Kind::kChar, C(0x13,'r'), C(0x13,'R'), C(0x13,18), C(0x13,0)},
    {SDL_SCANCODE_S, Kind::kChar, C(0x1F,'s'), C(0x1F,'S'), C(0x1F,19), C(0x1F,0)},
    {SDL_SCANCODE_T, Kind::kChar, C(0x14,'t'), C(0x14,'T'), C(0x14,20), C(0x14,0)},
    {SDL_SCANCODE_U, Kind::kChar, C(0x16,'u'), C(0x16,'U'), C(0x16,21), C(0x16,0)},
    {SDL_SCANCODE_V, Kind::kChar, C(0x2F,'v'), C(0x2F,'V'), C(0x2F,22), C(0x2F,0)},
    {SDL_SCANCODE_W, Kind::kChar, C(0x11,'w'), C(0x11,'W'), C(0x11,23), C(0x11,0)},
    {SDL_SCANCODE_X, Kind::kChar, C(0x2D,'x'), C(0x2D,'X'), C(0x2D,24), C(0x2D,0)},
    {SDL_SCANCODE_Y, Kind::kChar, C(0x15,'y'), C(0x15,'Y'), C(0x15,25), C(0x15,0)},
    {SDL_SCANCODE_Z, Kind::kChar, C(0x2C,'z'), C(0x2C,'Z'), C(0x2C,26), C(0x2C,0)},
    // The digit row: Alt gives scan codes 120-131.
    {SDL_SCANCODE_1, Kind::kChar, C(0x02,'1'), C(0x02,'!'), 0,           C(0x78,0)},
    {SDL_SCANCODE_2, Kind::kChar, C(0x03,'2'), C(0x03,'@'), C(0x03,0),   C(0x79,0)},
    {SDL_SCANCODE_3, Kind::kChar, C(0x04,'3'), C(0x04,'#'), 0,           C(0x7A,0)},
    {SDL_SCANCODE_4, Kind::kChar, C(0x05,'4'), C(0x05,'$'), 0,           C(0x7B,0)},
    {SDL_SCANCODE_5, Kind::kChar, C(0x06,'5'), C(0x06,'%'), 0,           C(0x7C,0)},
    {SDL_SCANCODE_6, Kind::kChar, C(0x07,'6'), C(0x07,'^'), C(0x07,30),  C(0x7D,0)},
    {SDL_SCANCODE_7, Kind::kChar, C(0x08,'7'), C(0x08,'&'), 0,           C(0x7E,0)},
    {SDL_SCANCODE_8, Kind::kChar, C(0x09,'8'), C(0x09,'*'), 0,           C(0x7F,0)},
    {SDL_SCANCODE_9, Kind::kChar, C(0x0A,'9'), C(0x0A,'('), 0,           C(0x80,0)},
    {SDL_SCANCODE_0, Kind::kChar, C(0x0B,'0'), C(0x0B,')'), 0,           C(0x81,0)},
    {SDL_SCANCODE_MINUS,        Kind::kChar, C(0x0C,'-'),  C(0x0C,'_'), C(0x0C,31), C(0x82,0)},
    {SDL_SCANCODE_EQUALS,       Kind::kChar, C(0x0D,'='),  C(0x0D,'+'), 0,          C(0x83,0)},
    {SDL_SCANCODE_LEFTBRACKET,  Kind::kChar, C(0x1A,'['),  C(0x1A,'{'), C(0x1A,27), 0},
    {SDL_SCANCODE_RIGHTBRACKET, Kind::kChar, C(0x1B,']'),  C(0x1B,'}'), C(0x1B,29), 0},
    {SDL_SCANCODE_BACKSLASH,    Kind::kChar, C(0x2B,'\\'), C(0x2B,'|'), C(0x2B,28), 0},
    {SDL_SCANCODE_NONUSBACKSLASH, Kind::kChar, C(0x56,'\\'), C(0x56,'|'), 0,        0},
    {SDL_SCANCODE_SEMICOLON,    Kind::kChar, C(0x27,';'),  C(0x27,':'), 0,          0},
    {SDL_SCANCODE_APOSTROPHE,   Kind::kChar, C(0x28,'\''), C(0x28,'"'), 0,          0},
    {SDL_SCANCODE_GRAVE,        Kind::kChar, C(0x29,'`'),  C(0x29,'~'), 0,          0},
    {SDL_SCANCODE_COMMA,        Kind::kChar, C(0x33,','),  C(0x33,'<'), 0,          0},
    {SDL_SCANCODE_PERIOD,       Kind::kChar, C(0x34,'.'),  C(0x34,'>'), 0,          0},
    {SDL_SCANCODE_SLASH,        Kind::kChar, C(0x35,'/'),  C(0x35,'?'), 0,          0},
    {SDL_SCANCODE_SPACE,        Kind::kChar, C(0x39,' '),  C(0x39,' '), C(0x39,' '), C(0x39,' ')},
    // Control keys.
    {SDL_SCANCODE_ESCAPE,    Kind::kKey, C(0x01,27), C(0x01,27), C(0x01,27),  0},
    {SDL_SCANCODE_BACKSPACE, Kind::kKey, C(0x0E,8),  C(0x0E,8),  C(0x0E,127), 0},
    {SDL_SCANCODE_TAB,       Kind::kKey, C(0x0F,9),  C(0x0F,0),  0,           0},
    {SDL_SCANCODE_RETURN,    Kind::kKey, C(0x1C,13), C(0x1C,13), C(0x1C,10),  0},
    // Function keys: Shift, Ctrl and Alt each move to their own scan codes.
    {SDL_SCANCODE_F1,  Kind::kKey, C(0x3B,0), C(0x54,0), C(0x5E,0), C(0x68,0)},
    {SDL_SCANCODE_F2,  Kind::kKey, C(0x3C,0), C(0x55,0), C(0x5F,0), C(0x69,0)},
    {SDL_SCANCODE_F3,  Kind::kKey, C(0x3D,0), C(0x56,0), C(0x60,0), C(0x6A,0)},
    {SDL_SCANCODE_F4,  Kind::kKey, C(0x3E,0), C(0x57,0), C(0x61,0), C(0x6B,0)},
    {SDL_SCANCODE_F5,  Kind::kKey, C(0x3F,0), C(0x58,0), C(0x62,0), C(0x6C,0)},
    {SDL_SCANCODE_F6,  Kind::kKey, C(0x40,0), C(0x59,0), C(0x63,0), C(0x6D,0)},
    {SDL_SCANCODE_F7,  Kind::kKey, C(0x41,0), C(0x5A,0), C(0x64,0), C(0x6E,0)},
    {SDL_SCANCODE_F8,  Kind::kKey, C(0x42,0), C(0x5B,0), C(0x65,0), C(0x6F,0)},
    {SDL_SCANCODE_F9,  Kind::kKey, C(0x43,0), C(0x5C,0), C(0x66,0), C(0x70,0)},
    {SDL_SCANCODE_F10, Kind::kKey, C(0x44,0), C(0x5D,0), C(0x67,0), C(0x71,0)},
    {SDL_SCANCODE_F12, Kind::kKey, C(0x86,0), C(0x88,0), C(0x8A,0), C(0x8C,0)},
    // The grey cursor and editing keys (Insert is the copy key).
    {SDL_SCANCODE_INSERT,   Kind::kKey, C(0x52,0), C(0x52,0), C(0x92,0), 0},
    {SDL_SCANCODE_DELETE,   Kind::kKey, C(0x53,0), C(0x53,0), C(0x93,0), 0},
    {SDL_SCANCODE_HOME,     Kind::kKey, C(0x47,0), C(0x47,0), C(0x77,0), 0},
    {SDL_SCANCODE_END,      Kind::kKey, C(0x4F,0), C(0x4F,0), C(0x75,0), 0},
    {SDL_SCANCODE_PAGEUP,   Kind::kKey, C(0x49,0), C(0x49,0), C(0x84,0), 0},
    {SDL_SCANCODE_PAGEDOWN, Kind::kKey, C(0x51,0), C(0x51,0), C(0x76,0), 0},
    {SDL_SCANCODE_UP,       Kind::kKey, C(0x48,0), C(0x48,0), C(0x8D,0), 0},
    {SDL_SCANCODE_DOWN,     Kind::kKey, C(0x50,0), C(0x50,0), C(0x91,0), 0},
    {SDL_SCANCODE_LEFT,     Kind::kKey, C(0x4B,0), C(0x4B,0), C(0x73,0), 0},
    {SDL_SCANCODE_RIGHT,    Kind::kKey, C(0x4D,0), C(0x4D,0), C(0x74,0), 0},
    // The keypad: plain is the cursor key, "shift" the digit (Num Lock on).
    {SDL_SCANCODE_KP_7,      Kind::kKeypad, C(0x47,0), C(0x47,'7'), C(0x77,0), 0},
    {SDL_SCANCODE_KP_8,      Kind::kKeypad, C(0x48,0), C(0x48,'8'), C(0x8D,0), 0},
    {SDL_SCANCODE_KP_9,      Kind::kKeypad, C(0x49,0), C(0x49,'9'), C(0x84,0), 0},
    {SDL_SCANCODE_KP_4,      Kind::kKeypad, C(0x4B,0), C(0x4B,'4'), C(0x73,0), 0},
    {SDL_SCANCODE_KP_5,      Kind::kKeypad, C(0x4C,0), C(0x4C,'5'), C(0x8F,0), 0},
    {SDL_SCANCODE_KP_6,      Kind::kKeypad, C(0x4D,0), C(0x4D,'6'), C(0x74,0), 0},
    {SDL_SCANCODE_KP_1,      Kind::kKeypad, C(0x4F,0), C(0x4F,'1'), C(0x75,0), 0},
    {SDL_SCANCODE_KP_2,      Kind::kKeypad, C(0x50,0), C(0x50,'2'), C(0x91,0), 0},
    {SDL_SCANCODE_KP_3,      Kind::kKeypad, C(0x51,0), C(0x51,'3'), C(0x76,0), 0},
    {SDL_SCANCODE_KP_0,      Kind::kKeypad, C(0x52,0), C(0x52,'0'), C(0x92,0), 0},
    {SDL_SCANCODE_KP_PERIOD, Kind::kKeypad, C(0x53,0), C(0x53,'.'), C(0x93,0), 0},
    {SDL_SCANCODE_KP_MINUS,    Kind::kKey, C(0x4A,'-'), C(0x4A,'-'), 0,          0},
    {SDL_SCANCODE_KP_PLUS,     Kind::kKey, C(0x4E,'+'), C(0x4E,'+'), 0,          0},
    {SDL_SCANCODE_KP_MULTIPLY, Kind::kKey, C(0x37,'*'), C(0x37,'*'), 0,          0},
    {SDL_SCANCODE_KP_DIVIDE,   Kind::kKey, C(0x35,'/'), C(0x35,'/'), 0,          0},
    {SDL_SCANCODE_KP_ENTER,    Kind::kKey, C(0x1C,13),  C(0x1C,13),  C(0x1C,10), 0},
};
// clang-format on

const Row* find(int sdl_scancode) {
    // A linear scan, so the order of the rows is free. The returned pointer refers to the static
    // table and stays valid.
    for (const Row& row : kRows)
        if (row.sdl == sdl_scancode) return &row;
    // Reached for positions without a row, such as Pause or the Shift key itself; translate() then
    // reports no key.
    return nullptr;
}

// Undoes the packing of C(): 0x1E61 becomes ASCII 0x61 and scan code 0x1E.
Result key_of(uint16_t code) {
    // The whole code is tested, not its ASCII byte, so Alt+A (0x1E00) still counts as a key.
    if (code == 0) return {};
    return {Action::kKey, Key{uint8_t(code), uint8_t(code >> 8)}};
}

}  // namespace

// The order of the tests decides which meaning wins when several modifiers are held. Caps Lock has
// no influence here; letters get their case from apply_caps().
Result translate(int sdl_scancode, const Modifiers& m) {
    // The window's own combinations come first.
    if (sdl_scancode == SDL_SCANCODE_F11 ||
        (m.alt && (sdl_scancode == SDL_SCANCODE_RETURN || sdl_scancode == SDL_SCANCODE_KP_ENTER)))
        return {Action::kFullscreen, {}};
    // Has to precede the lookup, where Ctrl would win over Shift and turn Ctrl+Shift+V into plain
    // Ctrl+V (0x2F16). Shift+Insert counts only without Ctrl and Alt, so Ctrl+Shift+Insert still
    // reaches the table and gives 0x9200.
    if ((m.ctrl && m.shift && sdl_scancode == SDL_SCANCODE_V) ||
        (m.shift && !m.ctrl && !m.alt && sdl_scancode == SDL_SCANCODE_INSERT))
        return {Action::kPaste, {}};
    // Shift is what separates copying from Ctrl+C, which goes on to the table as 0x2E03.
    if (m.ctrl && m.shift && sdl_scancode == SDL_SCANCODE_C) return {Action::kCopy, {}};
    // Ctrl-Break: Ctrl with Pause/Break, or with Scroll Lock where Break shares it.
    if (m.ctrl && (sdl_scancode == SDL_SCANCODE_PAUSE || sdl_scancode == SDL_SCANCODE_SCROLLLOCK))
        return {Action::kBreak, {}};

    const Row* row = find(sdl_scancode);
    if (!row) return {};
    // Tested before Ctrl, so Ctrl+Alt+A gives the Alt code 0x1E00. Keypad digits have 0 in this
    // column and yield no key here; keypad_digit() supplies their value.
    if (m.alt) return key_of(row->alt);
    // Shift makes no difference once Ctrl is down: Ctrl+Shift+A gives 0x1E01, like Ctrl+A.
    if (m.ctrl) return key_of(row->ctrl);
    // From here on neither Alt nor Ctrl is held, so only Shift and Num Lock matter.
    switch (row->kind) {
        // Shift reverses Num Lock: with just one of them on, keypad 7 gives 0x4737, the digit;
        // with both or neither it gives 0x4700, the cursor key.
        case Kind::kKeypad: return key_of(m.num_lock != m.shift ? row->shift : row->plain);
        case Kind::kChar: {
            // key_of() marks the result as kKey, so the action is replaced afterwards. Each kChar
            // row has nonzero plain and Shift codes, which means the scan code is filled in either
            // way.
            Result r = key_of(m.shift ? row->shift : row->plain);
            r.action = Action::kText;
            return r;
        }
        case Kind::kKey: break;
    }
    // Shift+F1 gives 0x5400 where F1 alone gives 0x3B00.
    return key_of(m.shift ? row->shift : row->plain);
}

uint8_t apply_caps(uint8_t ascii, bool shift, bool caps_lock) {
    // Only the ASCII letters qualify; digits, punctuation and codes above 127 pass through
    // unchanged.
    const bool letter = (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z');
    if (!letter) return ascii;
    // True when exactly one of the two is on.
    const bool capital = shift != caps_lock;
    // Bit 0x20 is the only difference between the cases ('A' is 0x41, 'a' is 0x61). It is forced
    // rather than flipped, so the case the character arrived in does not matter.
    return capital ? uint8_t(ascii & ~0x20) : uint8_t(ascii | 0x20);
}

int keypad_digit(int sdl_scancode) {
    // Handled apart because SDL numbers keypad 0 after keypad 9, outside the run that starts at 1.
    if (sdl_scancode == SDL_SCANCODE_KP_0) return 0;
    // SDL numbers these nine consecutively, so keypad 7 lies 6 above keypad 1 and gives 7.
    if (sdl_scancode >= SDL_SCANCODE_KP_1 && sdl_scancode <= SDL_SCANCODE_KP_9)
        return sdl_scancode - SDL_SCANCODE_KP_1 + 1;
    // Not 0, which is a valid digit.
    return -1;
}

}  // namespace host::window_keys
