// Terminal key decoding: escape sequences, UTF-8 and the PC's scan codes.
#include "host/terminal_keys.hpp"

#include <array>

#include "platform/keyboard.hpp"

namespace host {
namespace {

namespace kb = platform::keyboard;

constexpr uint8_t kEscape = 27;

constexpr Key extended(uint8_t scan) { return Key{0, scan}; }

// The US keyboard, row by row: the scan code of the first key of each row,
// then the characters of the row unshifted and shifted.
struct KeyRow {
    uint8_t first_scan;
    const char* plain;
    const char* shifted;
};
constexpr KeyRow kKeyRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

constexpr std::array<uint8_t, 128> make_scan_table() {
    std::array<uint8_t, 128> scan{};
    for (const KeyRow& row : kKeyRows) {
        for (int i = 0; row.plain[i]; ++i) {
            scan[uint8_t(row.plain[i])] = uint8_t(row.first_scan + i);
            scan[uint8_t(row.shifted[i])] = uint8_t(row.first_scan + i);
        }
    }
    scan[' '] = 57;
    // Ctrl with a letter gives the letter's key; the terminal cannot tell
    // Ctrl-H, Ctrl-I, Ctrl-M and Ctrl-[ from the keys below, which win.
    for (int c = 1; c <= 26; ++c) scan[c] = scan['a' + c - 1];
    scan[28] = scan['\\'];
    scan[29] = scan[']'];
    scan[30] = scan['6'];
    scan[31] = scan['-'];
    scan[8] = 14;     // Backspace
    scan[127] = 14;   // Backspace as terminals send it
    scan[9] = 15;     // Tab
    scan[13] = 28;    // Return
    scan[10] = 28;    // Ctrl-Return
    scan[kEscape] = 1;
    return scan;
}
constexpr std::array<uint8_t, 128> kScanOfAscii = make_scan_table();

// Sequences ending in a letter: CSI x or SS3 x, modifiers ignored. The
// lower-case finals are the shifted (CSI) and control (SS3) cursor keys of
// rxvt-style terminals.
struct FinalKey {
    char final_byte;
    Key key;
};
constexpr FinalKey kLetterKeys[] = {
    {'A', extended(kb::kScanUp)},    {'B', extended(kb::kScanDown)},
    {'C', extended(kb::kScanRight)}, {'D', extended(kb::kScanLeft)},
    {'H', extended(kb::kScanHome)},  {'F', extended(kb::kScanEnd)},
    {'P', extended(kb::kScanF1)},    {'Q', extended(kb::kScanF1 + 1)},
    {'R', extended(kb::kScanF1 + 2)}, {'S', extended(kb::kScanF1 + 3)},
    {'a', extended(kb::kScanUp)},    {'b', extended(kb::kScanDown)},
    {'c', extended(kb::kScanRight)}, {'d', extended(kb::kScanLeft)},
    {'Z', extended(15)},  // Shift-Tab
};

// SS3 only: the numeric keypad in application mode gives its characters with
// the keypad's scan codes.
constexpr FinalKey kKeypadKeys[] = {
    {'M', {13, 28}},   {'j', {'*', 55}},  {'k', {'+', 78}},  {'l', {',', 51}},
    {'m', {'-', 74}},  {'n', {'.', 83}},  {'o', {'/', 53}},  {'X', {'=', 13}},
    {'p', {'0', 82}},  {'q', {'1', 79}},  {'r', {'2', 80}},  {'s', {'3', 81}},
    {'t', {'4', 75}},  {'u', {'5', 76}},  {'v', {'6', 77}},  {'w', {'7', 71}},
    {'x', {'8', 72}},  {'y', {'9', 73}},
};

// CSI n~ (and the rxvt forms n^, n$, n@ with Ctrl or Shift).
struct NumberKey {
    int number;
    uint8_t scan;
};
constexpr NumberKey kNumberKeys[] = {
    {1, kb::kScanHome},    {2, kb::kScanInsert},  {3, kb::kScanDelete},  {4, kb::kScanEnd},
    {5, kb::kScanPageUp},  {6, kb::kScanPageDown}, {7, kb::kScanHome},   {8, kb::kScanEnd},
    {11, kb::kScanF1},     {12, kb::kScanF1 + 1}, {13, kb::kScanF1 + 2}, {14, kb::kScanF1 + 3},
    {15, kb::kScanF1 + 4}, {17, kb::kScanF1 + 5}, {18, kb::kScanF1 + 6}, {19, kb::kScanF1 + 7},
    {20, kb::kScanF1 + 8}, {21, kb::kScanF10},    {23, 133},             {24, 134},  // F11, F12
};

// The PC's codes of modified keys: Shift, Ctrl and Alt with F1-F10 (the
// first of ten), F11 and F12, and Ctrl and Alt with the cursor and editing
// keys. 0: the plain key.
struct ModifiedKey {
    uint8_t scan;
    uint8_t shift, ctrl, alt;
};
constexpr ModifiedKey kModifiedKeys[] = {
    {kb::kScanF1, 84, 94, 104},       {133, 135, 137, 139},  {134, 136, 138, 140},
    {kb::kScanHome, 0, 119, 151},     {kb::kScanUp, 0, 141, 152},
    {kb::kScanPageUp, 0, 132, 153},   {kb::kScanLeft, 0, 115, 155},
    {kb::kScanRight, 0, 116, 157},    {kb::kScanEnd, 0, 117, 159},
    {kb::kScanDown, 0, 145, 160},     {kb::kScanPageDown, 0, 118, 161},
    {kb::kScanInsert, 0, 146, 162},   {kb::kScanDelete, 0, 147, 163},
};

// The extended key `scan` with the xterm modifier parameter (1 + 1 Shift,
// + 2 Alt, + 4 Ctrl); Ctrl wins over Alt, Alt over Shift.
Key modified(uint8_t scan, int modifier) {
    const int bits = modifier > 1 ? modifier - 1 : 0;
    for (const ModifiedKey& row : kModifiedKeys) {
        const bool function_key = row.scan == kb::kScanF1;
        if (function_key ? (scan < kb::kScanF1 || scan > kb::kScanF10) : scan != row.scan) continue;
        const int offset = function_key ? scan - kb::kScanF1 : 0;
        uint8_t code = 0;
        if (bits & 4) code = row.ctrl;
        else if (bits & 2) code = row.alt;
        else if (bits & 1) code = row.shift;
        if (code) return extended(uint8_t(code + offset));
    }
    return extended(scan);
}

// Alt with an ordinary key: letters and the other keys give 0 and their scan
// code, the top row's digits, - and = the codes 120-131. Keys without an
// Alt code give nothing (ascii 0, scan 0).
Key alt_key(uint8_t byte) {
    constexpr char kTopRow[] = "1234567890-=";
    for (int i = 0; kTopRow[i]; ++i)
        if (byte == uint8_t(kTopRow[i])) return extended(uint8_t(120 + i));
    if (byte == ' ') return Key{' ', 57};
    if (byte == 127 || byte == 8) return extended(14);  // Alt-Backspace
    if (byte == 13) return extended(28);
    if (byte == 9) return extended(165);
    if (byte > 32 && byte < 127) return extended(kScanOfAscii[byte]);
    return extended(0);
}

template <size_t N>
const Key* find_final(const FinalKey (&table)[N], uint8_t final_byte) {
    for (const FinalKey& row : table)
        if (uint8_t(row.final_byte) == final_byte) return &row.key;
    return nullptr;
}

bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool only_digits(const char* params, int count) {
    for (int i = 0; i < count; ++i)
        if (params[i] < '0' || params[i] > '9') return false;
    return count > 0;
}

}  // namespace

uint8_t scan_of_ascii(uint8_t ascii) { return ascii < 128 ? kScanOfAscii[ascii] : 0; }

void KeyDecoder::abandon() {
    state_ = State::kGround;
    param_count_ = 0;
    too_long_ = false;
}

void KeyDecoder::ground(uint8_t byte, std::vector<Key>& keys) {
    uint8_t codes[8];
    if (byte == kEscape) {
        int n = utf8_.flush(codes);
        for (int i = 0; i < n; ++i) push(keys, {codes[i], 0});
        utf8_held_ = false;
        state_ = State::kEscape;
        return;
    }
    int n = utf8_.feed(byte, codes);
    utf8_held_ = n == 0 || (byte >= 0xC2 && byte <= 0xF4);
    for (int i = 0; i < n; ++i) {
        uint8_t c = codes[i];
        // Ctrl-@ (Ctrl-Space) is the extended key with scan code 3; the
        // Backspace key, 127 from most terminals, is 8 as on the PC.
        if (c == 127) c = 8;
        push(keys, c == 0 ? extended(3) : Key{c, scan_of_ascii(c)});
    }
}

void KeyDecoder::feed(uint8_t byte, std::vector<Key>& keys) {
    // An Escape that came by itself is no Alt for the key after it.
    const bool escape_alone = escape_ended_arrival_;
    escape_ended_arrival_ = false;
    switch (state_) {
        case State::kGround: ground(byte, keys); return;
        case State::kEscape:
            if (byte == '[') {
                state_ = State::kCsi;
            } else if (byte == 'O') {
                state_ = State::kSs3;
            } else if (Key alt = alt_key(byte);
                       alt.scan != 0 && !pasting_ && !escape_alone) {
                // Escape with a key at once: Alt held with that key.
                push(keys, alt);
                state_ = State::kGround;
            } else {
                // Escape followed by something that starts no sequence.
                push(keys, {kEscape, scan_of_ascii(kEscape)});
                state_ = State::kGround;
                ground(byte, keys);
            }
            return;
        case State::kCsiBracket:
            // The Linux console's F1-F5: CSI [ A to CSI [ E.
            abandon();
            if (byte >= 'A' && byte <= 'E') {
                push(keys, extended(uint8_t(kb::kScanF1 + (byte - 'A'))));
            } else if (byte == kEscape) {
                state_ = State::kEscape;
            }
            return;
        case State::kCsi:
        case State::kSs3:
            if (state_ == State::kCsi && byte == '[' && param_count_ == 0) {
                state_ = State::kCsiBracket;
            } else if (byte == '$' && state_ == State::kCsi && only_digits(params_, param_count_)) {
                // rxvt's Shift form CSI n$: "$" is an intermediate byte by
                // the standard, but after a bare number it ends the key.
                if (!too_long_) finish(byte, keys);
                abandon();
            } else if (is_parameter(byte)) {
                if (param_count_ < int(sizeof params_)) params_[param_count_++] = char(byte);
                else too_long_ = true;
            } else if (is_final(byte)) {
                if (!too_long_) finish(byte, keys);
                abandon();
            } else {
                // A control byte or Escape breaks the sequence off; it is
                // taken by itself, and what came before it is dropped.
                abandon();
                ground(byte, keys);
            }
            return;
    }
}

void KeyDecoder::push(std::vector<Key>& keys, Key key) const {
    key.pasted = pasting_;
    keys.push_back(key);
}

void KeyDecoder::finish(uint8_t final_byte, std::vector<Key>& keys) {
    // The first parameter and the modifier after a ';'. Intermediate bytes or
    // a private marker (<, =, >, ?) make a report, not a key.
    int number = -1, modifier = 0;
    bool in_modifier = false;
    for (int i = 0; i < param_count_; ++i) {
        uint8_t b = uint8_t(params_[i]);
        if (b == ';') {
            if (in_modifier) break;
            in_modifier = true;
            continue;
        }
        if (b < '0' || b > '9') return;
        if (in_modifier) {
            modifier = modifier * 10 + (b - '0');
            if (modifier > 99) return;
            continue;
        }
        number = (number < 0 ? 0 : number * 10) + (b - '0');
        if (number > 999) return;
    }
    if (state_ == State::kCsi && final_byte == '~' && (number == 200 || number == 201)) {
        pasting_ = number == 200;  // the markers around pasted text
        return;
    }
    if (state_ == State::kCsi && (final_byte == '~' || final_byte == '^' || final_byte == '$' ||
                                  final_byte == '@')) {
        for (const NumberKey& row : kNumberKeys)
            if (row.number == number) push(keys, modified(row.scan, modifier));
        return;
    }
    // A letter key carries at most the parameter 1 before its modifier; a
    // row;column report (CSI r;c R) is not a key.
    if (number > 1) return;
    if (const Key* key = find_final(kLetterKeys, final_byte)) {
        push(keys, key->ascii == 0 ? modified(key->scan, modifier) : *key);
    } else if (state_ == State::kSs3) {
        if (const Key* pad = find_final(kKeypadKeys, final_byte)) push(keys, *pad);
    }
}

void KeyDecoder::expire(std::vector<Key>& keys) {
    auto key_of = [](uint8_t c) { return Key{c, scan_of_ascii(c)}; };
    if ((state_ == State::kCsi || state_ == State::kSs3) && param_count_ == 0 && !pasting_) {
        // Escape with [ or O and nothing after it: Alt with that key.
        push(keys, alt_key(state_ == State::kCsi ? '[' : 'O'));
        abandon();
    } else if (state_ != State::kGround) {
        // Escape was a key by itself, and so was what followed it.
        keys.push_back(key_of(kEscape));
        if (state_ == State::kCsi || state_ == State::kCsiBracket) keys.push_back(key_of('['));
        if (state_ == State::kCsiBracket) keys.push_back(key_of('['));
        if (state_ == State::kSs3) keys.push_back(key_of('O'));
        for (int i = 0; i < param_count_; ++i) keys.push_back(key_of(uint8_t(params_[i])));
        abandon();
    }
    uint8_t codes[8];
    int n = utf8_.flush(codes);
    for (int i = 0; i < n; ++i) keys.push_back({codes[i], 0});
    utf8_held_ = false;
}

}  // namespace host
