// The terminal key decoder against the PC keyboard's scan-code table: every
// function key in each form terminals send it, and every key of the numeric
// keypad in application mode. The scan codes here are the PC's own (F1 to
// F10 are 3B to 44, F11 and F12 are 85 and 86; the keypad's keys are those of
// its digit rows), written out as numbers, not taken from the decoder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/terminal_keys.hpp"

namespace host {
void PrintTo(const Key& key, std::ostream* os);
}  // namespace host

namespace {

using host::Key;

std::vector<Key> decode(const std::string& bytes) {
    host::KeyDecoder decoder;
    std::vector<Key> keys;
    for (char b : bytes) decoder.feed(uint8_t(b), keys);
    EXPECT_FALSE(decoder.pending()) << bytes.substr(1);
    return keys;
}

// The VT number of each function key (CSI n~) and its PC scan code.
const struct {
    const char* name;
    int vt_number;
    uint8_t scan;
} kFunctionKeys[] = {
    {"F1", 11, 0x3B}, {"F2", 12, 0x3C}, {"F3", 13, 0x3D},  {"F4", 14, 0x3E},
    {"F5", 15, 0x3F}, {"F6", 17, 0x40}, {"F7", 18, 0x41},  {"F8", 19, 0x42},
    {"F9", 20, 0x43}, {"F10", 21, 0x44}, {"F11", 23, 0x85}, {"F12", 24, 0x86},
};

TEST(TerminalKeyTable, FunctionKeysInTheVtForms) {
    // CSI n~, and the rxvt forms with Ctrl (n^), Shift (n$) and both (n@),
    // which give the key itself.
    for (const auto& f : kFunctionKeys) {
        for (char final_byte : {'~', '^', '$', '@'}) {
            const std::string bytes = "\x1b[" + std::to_string(f.vt_number) + final_byte;
            EXPECT_EQ(decode(bytes), (std::vector<Key>{{0, f.scan}})) << f.name << " " << final_byte;
        }
    }
}

TEST(TerminalKeyTable, FunctionKeysInTheOtherForms) {
    const struct {
        const char* bytes;
        uint8_t scan;
    } cases[] = {
        // SS3 P to S (xterm, VT100): F1 to F4.
        {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C}, {"\x1bOR", 0x3D}, {"\x1bOS", 0x3E},
        // The Linux console: CSI [ A to E for F1 to F5.
        {"\x1b[[A", 0x3B}, {"\x1b[[B", 0x3C}, {"\x1b[[C", 0x3D}, {"\x1b[[D", 0x3E},
        {"\x1b[[E", 0x3F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes), (std::vector<Key>{{0, c.scan}})) << c.bytes + 1;
}

TEST(TerminalKeyTable, EveryKeypadKeyInApplicationMode) {
    // SS3 and the keypad's final byte: the character and the scan code of
    // that keypad key (Enter and / as the PC's original keyboard gives them;
    // the keypad comma and equals of some terminals as the main keys).
    const struct {
        char final_byte;
        Key key;
    } cases[] = {
        {'p', {'0', 0x52}}, {'q', {'1', 0x4F}}, {'r', {'2', 0x50}}, {'s', {'3', 0x51}},
        {'t', {'4', 0x4B}}, {'u', {'5', 0x4C}}, {'v', {'6', 0x4D}}, {'w', {'7', 0x47}},
        {'x', {'8', 0x48}}, {'y', {'9', 0x49}}, {'n', {'.', 0x53}}, {'j', {'*', 0x37}},
        {'k', {'+', 0x4E}}, {'m', {'-', 0x4A}}, {'o', {'/', 0x35}}, {'M', {13, 0x1C}},
        {'l', {',', 0x33}}, {'X', {'=', 0x0D}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(std::string("\x1bO") + c.final_byte), (std::vector<Key>{c.key}))
            << "SS3 " << c.final_byte;
}

}  // namespace
