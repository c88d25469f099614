// The terminal key decoder: what terminals send for a key, and the key the PC
// keyboard would have given.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "host/terminal_keys.hpp"

namespace host {
// Failure messages name keys readably.
void PrintTo(const Key& key, std::ostream* os) {
    *os << "{" << int(key.ascii) << ", " << int(key.scan) << (key.pasted ? ", pasted" : "") << "}";
}
}  // namespace host

namespace {

using host::Key;

// A key that types no character has 0 as its character and is told by its scan code alone, as the
// BIOS reports it. The pasted mark is left at its default.
constexpr Key ext(uint8_t scan) { return Key{0, scan}; }

// Scan codes of the extended keys.
constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                  kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83, kF1 = 59;

// A row states both what comes out while the bytes arrive and what comes out only after a wait.
// Both lists are compared whole, so an empty one claims that nothing comes out at that stage.
struct Case {
    const char* what;
    // A std::string rather than a C string, because the Ctrl-@ row holds a single zero byte, at
    // which a literal would end and leave the row with no input.
    std::string bytes;
    std::vector<Key> keys;  // decoded as the bytes arrive
    std::vector<Key> held;  // only when no further byte comes in time
};

// In the xterm forms the number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4: in 1;7D,
// 7 - 1 = 6 is Alt with Ctrl, and the row expects Ctrl's code, 115. Function keys run in tens for
// each modifier: Alt-F1 is 104, so Alt-F4 is 104 + 3 = 107. The Alt-1 literal is split in two
// because a hex escape takes every hex digit that follows it. Rows with an empty first list and an
// empty second one are input that must be swallowed without leaving anything waiting.
const Case kCases[] = {
    // Ordinary keys, with the scan code of the key that types them.
    {"letter", "a", {{'a', 30}}, {}},
    {"capital", "Q", {{'Q', 16}}, {}},
    {"shifted digit", "!", {{'!', 2}}, {}},
    {"space", " ", {{' ', 57}}, {}},
    {"Return", "\r", {{13, 28}}, {}},
    {"Backspace as 127 is the PC's 8", "\x7f", {{8, 14}}, {}},
    {"Backspace as 8", "\x08", {{8, 14}}, {}},
    {"Tab", "\t", {{9, 15}}, {}},
    {"Ctrl-C", "\x03", {{3, 46}}, {}},
    {"Ctrl-@", std::string(1, '\0'), {ext(3)}, {}},
    {"several", "ab\x1b[Cc", {{'a', 30}, {'b', 48}, ext(kRight), {'c', 46}}, {}},
    // Code-page characters typed as UTF-8.
    {"e acute", "\xc3\xa9", {{130, 0}}, {}},
    {"box drawing", "\xe2\x94\x80", {{196, 0}}, {}},
    {"full block", "\xe2\x96\x88", {{219, 0}}, {}},
    {"byte that is not UTF-8", "\xff", {{255, 0}}, {}},
    {"broken-off UTF-8", "\xc3(", {{0xC3, 0}, {'(', 10}}, {}},
    {"unfinished UTF-8", "\xe2\x94", {}, {{0xE2, 0}, {0x94, 0}}},
    // Cursor and editing keys, xterm style.
    {"up", "\x1b[A", {ext(kUp)}, {}},
    {"down", "\x1b[B", {ext(kDown)}, {}},
    {"right", "\x1b[C", {ext(kRight)}, {}},
    {"left", "\x1b[D", {ext(kLeft)}, {}},
    {"home", "\x1b[H", {ext(kHome)}, {}},
    {"end", "\x1b[F", {ext(kEnd)}, {}},
    {"application up", "\x1bOA", {ext(kUp)}, {}},
    {"application home", "\x1bOH", {ext(kHome)}, {}},
    {"application end", "\x1bOF", {ext(kEnd)}, {}},
    {"Ctrl-up", "\x1b[1;5A", {ext(141)}, {}},
    {"Ctrl-left", "\x1b[1;5D", {ext(115)}, {}},
    {"Ctrl-right", "\x1b[1;5C", {ext(116)}, {}},
    {"Ctrl-home", "\x1b[1;5H", {ext(119)}, {}},
    {"Ctrl-page down", "\x1b[6;5~", {ext(118)}, {}},
    {"Alt-up", "\x1b[1;3A", {ext(152)}, {}},
    {"Ctrl-Alt-left is Ctrl-left", "\x1b[1;7D", {ext(115)}, {}},
    {"Shift-left", "\x1b[1;2D", {ext(kLeft)}, {}},
    {"rxvt Shift-down", "\x1b[b", {ext(kDown)}, {}},
    {"home (VT)", "\x1b[1~", {ext(kHome)}, {}},
    {"insert", "\x1b[2~", {ext(kInsert)}, {}},
    {"delete", "\x1b[3~", {ext(kDelete)}, {}},
    {"Ctrl-delete", "\x1b[3;5~", {ext(147)}, {}},
    {"Shift-delete is delete", "\x1b[3;2~", {ext(kDelete)}, {}},
    {"end (VT)", "\x1b[4~", {ext(kEnd)}, {}},
    {"page up", "\x1b[5~", {ext(kPageUp)}, {}},
    {"page down", "\x1b[6~", {ext(kPageDown)}, {}},
    {"rxvt home", "\x1b[7~", {ext(kHome)}, {}},
    {"Shift-Tab", "\x1b[Z", {ext(15)}, {}},
    // Function keys.
    {"F1 (SS3)", "\x1bOP", {ext(kF1)}, {}},
    {"F4 (SS3)", "\x1bOS", {ext(kF1 + 3)}, {}},
    {"Shift-F1 (xterm)", "\x1b[1;2P", {ext(84)}, {}},
    {"Ctrl-F1", "\x1b[11;5~", {ext(94)}, {}},
    {"Alt-F4", "\x1b[1;3S", {ext(107)}, {}},
    {"Alt-F10", "\x1b[21;3~", {ext(113)}, {}},
    {"Ctrl-F12", "\x1b[24;5~", {ext(138)}, {}},
    {"F1 (VT)", "\x1b[11~", {ext(kF1)}, {}},
    {"F5", "\x1b[15~", {ext(kF1 + 4)}, {}},
    {"F6", "\x1b[17~", {ext(kF1 + 5)}, {}},
    {"F10", "\x1b[21~", {ext(kF1 + 9)}, {}},
    {"F11", "\x1b[23~", {ext(133)}, {}},
    {"F1 (Linux console)", "\x1b[[A", {ext(kF1)}, {}},
    {"F5 (Linux console)", "\x1b[[E", {ext(kF1 + 4)}, {}},
    // The numeric keypad in application mode.
    {"keypad Enter", "\x1bOM", {{13, 28}}, {}},
    {"keypad 0", "\x1bOp", {{'0', 82}}, {}},
    {"keypad minus", "\x1bOm", {{'-', 74}}, {}},
    // Escape by itself, and followed by what starts no sequence.
    {"lone Escape", "\x1b", {}, {{27, 1}}},
    {"Alt-x", "\x1bx", {ext(45)}, {}},
    {"Alt-Q", "\x1bQ", {ext(16)}, {}},
    {"Alt-1", "\x1b" "1", {ext(120)}, {}},
    {"Alt-equals", "\x1b=", {ext(131)}, {}},
    {"Alt-Backspace", "\x1b\x7f", {ext(14)}, {}},
    {"Alt-Return", "\x1b\r", {ext(28)}, {}},
    {"Escape then a control key", "\x1b\x01", {{27, 1}, {1, 30}}, {}},
    {"Escape then a cursor key", "\x1b\x1b[A", {{27, 1}, ext(kUp)}, {}},
    {"Alt-bracket", "\x1b[", {}, {ext(26)}},
    {"Alt-O", "\x1bO", {}, {ext(24)}},
    // Pasted text, between the bracketed-paste markers.
    {"pasted", "\x1b[200~a\r\x1b[201~b", {{'a', 30, true}, {13, 28, true}, {'b', 48}}, {}},
    {"Escape in a paste is not Alt", "\x1b[200~\x1bx\x1b[201~", {{27, 1, true}, {'x', 45, true}}, {}},
    {"unfinished sequence", "\x1b[1;5", {}, {{27, 1}, {'[', 26}, {'1', 2}, {';', 39}, {'5', 6}}},
    // What is not a key.
    {"unknown number", "\x1b[99~", {}, {}},
    {"device attributes report", "\x1b[?1;2c", {}, {}},
    {"cursor position report", "\x1b[12;40R", {}, {}},
    {"overlong sequence", "\x1b[" + std::string(40, '1') + "~", {}, {}},
    {"sequence broken by Return", "\x1b[1\r", {{13, 28}}, {}},
    {"sequence broken by Escape", "\x1b[1\x1b[B", {ext(kDown)}, {}},
};

// Test listings name a case by what it is.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The class only carries the parameter type. Each row runs as a test of its own, so a failing row
// does not hide the ones after it.
class Decoding : public ::testing::TestWithParam<Case> {};

// Takes one row through the decoder's life: feed the bytes, ask whether something is waiting, let
// the wait run out, then type an ordinary key. The keys are compared before expire() is called, so
// that a key given too late cannot pass as one given at once.
TEST_P(Decoding, GivesThePcKeys) {
    const Case& c = GetParam();
    host::KeyDecoder decoder;
    std::vector<Key> keys;
    for (char b : c.bytes) decoder.feed(uint8_t(b), keys);
    EXPECT_EQ(keys, c.keys);
    // The second list doubles as the expected answer here. A lone Escape must be waiting, since it
    // may yet begin a sequence, while the unknown 99~ is complete and must not be.
    EXPECT_EQ(decoder.pending(), !c.held.empty());
    // feed() adds to the vector, so it is emptied to leave only what the wait itself releases.
    keys.clear();
    decoder.expire(keys);
    EXPECT_EQ(keys, c.held);
    EXPECT_FALSE(decoder.pending());
    // The decoder starts afresh after a wait.
    keys.clear();
    // If an Escape were still held, this z would come out as Alt-z, with character 0 and scan code
    // 44, instead of the letter.
    decoder.feed('z', keys);
    EXPECT_EQ(keys, (std::vector<Key>{{'z', 44}}));
}

// Fed in one arrival, Escape and v would be Alt-v. With the arrival ended between them they must
// be two keys, Escape and the plain letter. No expire() is needed: the v itself brings the Escape
// out.
TEST(DecodingArrivals, AnEscapeThatArrivedByItselfIsNoAlt) {
    host::KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(0x1b, keys);
    decoder.end_of_arrival();
    decoder.feed('v', keys);
    EXPECT_EQ(keys, (std::vector<Key>{{27, 1}, {'v', 47}}));
    keys.clear();
    // The bracket is the exception to the rule just tested: after an Escape from an earlier
    // arrival it still continues a sequence, and the A completes cursor up.
    decoder.feed(0x1b, keys);  // a sequence split between arrivals is still one
    decoder.end_of_arrival();
    decoder.feed('[', keys);
    decoder.feed('A', keys);
    EXPECT_EQ(keys, std::vector<Key>{ext(kUp)});
}

// GoogleTest accepts only letters, digits and underscores in a test's name and wants the names to
// be unique. "Ctrl-@" becomes "Ctrl__", so two rows whose descriptions differ only in punctuation
// would clash.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    // The cast to unsigned char matters for bytes above 127, which may be negative as plain char,
    // a value isalnum does not accept.
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Without this line no row would run. The listing shows names such as
// Terminal/Decoding.GivesThePcKeys/Alt_x.
INSTANTIATE_TEST_SUITE_P(Terminal, Decoding, ::testing::ValuesIn(kCases), case_name);

}  // namespace
