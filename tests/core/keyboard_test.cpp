// The keyboard path: the type-ahead rules, the Ctrl-S pause, Escape,
// function keys and their storage, and the line editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/line_editor.hpp"
#include "core/star_commands.hpp"
#include "core/workspace.hpp"
#include "platform/bios_video.hpp"
#include "platform/keyboard.hpp"
#include "screen/vdu.hpp"
#include "tests/support/session.hpp"

namespace {

using namespace core;
namespace kb = platform::keyboard;

// Feeds keys in at the BIOS level and checks what comes out of the type-ahead, the function-key
// store and the line editor. The fixture starts a test with a fresh interpreter and the keyboard
// handlers in place, so queued keys and definitions do not carry over. The lower-level tests press
// keys, call poll_keyboard to move them on, and then drain the type-ahead, which uses it up. The
// line-editor tests queue a script in the host instead and let read_line fetch its keys from
// there.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_interpreter(host_);
        install_keyboard_handlers();
    }
    // Presses keys straight into the BIOS buffer, then polls.
    void press_and_poll(const std::string& keys) {
        for (char c : keys) {
            kb::press(uint8_t(c));
            // Polling after each press moves the key on before the next one arrives, so a long
            // string tests the limit of the type-ahead and not that of the BIOS buffer.
            poll_keyboard();
        }
    }
    // Returns bytes, not keys: an undefined extended key shows up as two of them. The queue is
    // empty afterwards, so a second call gives an empty string.
    std::string drain() {
        std::string s;
        while (!typeahead_empty()) s += char(typeahead_get());
        return s;
    }
    test::ScriptHost host_;
};

TEST_F(Keyboard, KeysQueueUntil254ThenTheTypeAheadIsDropped) {
    press_and_poll(std::string(253, 'a'));
    EXPECT_EQ(g_typeahead.count, 253);
    press_and_poll("b");
    EXPECT_EQ(g_typeahead.count, 254);
    press_and_poll("c");  // the 255th key: the whole type-ahead goes
    EXPECT_EQ(g_typeahead.count, 0);
    // The key that overflowed is lost with the rest: only the "d" pressed after it comes out.
    press_and_poll("d");
    EXPECT_EQ(drain(), "d");
}

TEST_F(Keyboard, CtrlBreakQueuesCtrlCAndOverwritesWhenNearlyFull) {
    // There is no poll between the break and the drain: the 3 reaches the type-ahead without
    // poll_keyboard.
    kb::ctrl_break();
    EXPECT_EQ(drain(), "\x03");
    press_and_poll(std::string(254, 'a'));
    kb::ctrl_break();
    // The count stays at 254 because the 3 replaces the last queued key: indexes 0 to 252 still
    // hold 'a' and index 253 holds the 3.
    EXPECT_EQ(g_typeahead.count, 254);
    std::string s = drain();
    EXPECT_EQ(s.back(), '\x03');
    EXPECT_EQ(s[252], 'a');
}

TEST_F(Keyboard, KeyHookSetsTheRunFlag) {
    g_run_flags = 0;
    kb::press('x');
    // The press itself raises the flag, before any poll; the poll that takes the key clears it
    // again.
    EXPECT_TRUE(g_run_flags & kRunKeyPressed);
    poll_keyboard();
    EXPECT_FALSE(g_run_flags & kRunKeyPressed);
}

TEST_F(Keyboard, EscapeEmptiesTheTypeAheadAndIsReturned) {
    press_and_poll("abc");
    kb::press(27);
    EXPECT_EQ(poll_keyboard(), 27);
    // The 27 is both returned by the poll and left as the only queued byte, so acting on the
    // return value does not remove it from the queue.
    EXPECT_EQ(drain(), "\x1b");
}

TEST_F(Keyboard, DefinedEscapeKeyTypesItsText) {
    define_key(kEscapeKey, reinterpret_cast<const uint8_t*>("ESC"), 3);
    kb::press(27);
    // A definition takes away the key's special meaning: the poll reports 0 and the text is queued
    // in place of the 27.
    EXPECT_EQ(poll_keyboard(), 0);
    EXPECT_EQ(drain(), "ESC");
}

TEST_F(Keyboard, CtrlSPausesUntilCtrlSAgain) {
    // During the pause: 'x' rings the bell and is dropped, Ctrl-C turns the
    // printer echo off (and rings nothing), Ctrl-S ends it; keys after it
    // queue normally.
    screen::g_vdu.flags |= screen::kVduPrinterEcho;
    host_.deliver_all = true;
    host_.type("\x13x\x03\x13y");
    platform::host().pump_keys(false);
    EXPECT_EQ(poll_keyboard(), 0);
    EXPECT_EQ(drain(), "y");
    EXPECT_EQ(host_.bells, 1);
    EXPECT_FALSE(screen::g_vdu.flags & screen::kVduPrinterEcho);
}

TEST_F(Keyboard, APauseWithoutCtrlCKeepsThePrinterEchoAndRingsForEachOtherKey) {
    // An extended key rings once: its scan code is taken with it.
    screen::g_vdu.flags |= screen::kVduPrinterEcho;
    host_.deliver_all = true;
    host_.type("\x13" "ab");
    host_.type_extended(kb::kScanF1);
    host_.type("\x13");
    platform::host().pump_keys(false);
    EXPECT_EQ(poll_keyboard(), 0);
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(host_.bells, 3);
    EXPECT_TRUE(screen::g_vdu.flags & screen::kVduPrinterEcho);
}

TEST_F(Keyboard, EscapeEndsAPause) {
    host_.deliver_all = true;
    host_.type("\x13q\x1b");
    platform::host().pump_keys(false);
    // The 'q' is dropped as in any pause, and the 27 is returned just as it is outside one.
    EXPECT_EQ(poll_keyboard(), 27);
}

TEST_F(Keyboard, FunctionKeysExpandAndOtherExtendedKeysQueueTwoBytes) {
    define_key(1, reinterpret_cast<const uint8_t*>("LIST\r"), 5);
    kb::press_extended(kb::kScanF1);
    kb::press_extended(kb::kScanF10);  // undefined
    poll_keyboard();
    // The defined key gives its five characters and the undefined one a 0 followed by its scan
    // code. The 0 is added as a char because a string literal would end at it.
    EXPECT_EQ(drain(), std::string("LIST\r") + '\0' + char(kb::kScanF10));
}

TEST_F(Keyboard, EmptyDefinitionMakesTheKeyTypeNothing) {
    define_key(2, reinterpret_cast<const uint8_t*>("AB"), 2);
    // A length of 0 is still a definition, so the key does not fall back to queueing 0 and its
    // scan code.
    define_key(2, nullptr, 0);
    // Scan code 60 is F2, the key defined above as number 2.
    kb::press_extended(60);
    poll_keyboard();
    EXPECT_EQ(drain(), "");
}

// "|" turns the next character into a control code: "M" is 77, less 64 gives 13. For "?" 63 - 64
// is -1, which masked to five bits is 31, while 191 - 64 gives 127 and keeps its upper bits. "||"
// gives a plain bar. Quotes are optional, and text after the closing one is ignored.
TEST_F(Keyboard, KeyTextConversion) {
    struct Case {
        std::string text, expect;
    } cases[] = {
        {"\"LIST|M\"", "LIST\r"},
        {"\"A\"\"B\" ignored", "A\"B"},
        {"\"unterminated", "unterminated"},
        {"LIST|M", "LIST\r"},
        {"a||b", "a|b"},
        {"|?", std::string(1, char(('?' - 64) & 31))},
        {std::string("|") + char(191), "\x7f"},
        {"\"|?\"", std::string(1, char('?' & 31))},
    };
    for (const Case& c : cases) {
        uint8_t out[256];
        int n = convert_key_text(reinterpret_cast<const uint8_t*>(c.text.data()),
                                 int(c.text.size()), out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), c.expect) << c.text;
    }
}

TEST_F(Keyboard, KeyChunksAreReusedFromTheFreeList) {
    auto def = [](int n, const char* s) {
        define_key(n, reinterpret_cast<const uint8_t*>(s), int(std::strlen(s)));
    };
    def(1, "abc");  // capacity 5 at offset 3
    EXPECT_EQ(g_function_keys[1].offset, 3);
    EXPECT_EQ(g_function_keys[1].capacity, 5);
    def(1, "abcd");  // fits in place
    EXPECT_EQ(g_function_keys[1].offset, 3);
    def(1, "abcdefgh");  // released to the free list, new chunk at 8
    EXPECT_EQ(g_function_keys[1].offset, 8);
    def(2, "xy");  // first free chunk big enough: the old one at 3
    EXPECT_EQ(g_function_keys[2].offset, 3);
    EXPECT_EQ(g_function_keys[2].capacity, 5);
    // Chunks are the text length plus 2: 3 letters took 5 bytes and 8 letters take 10. "xy" reused
    // the old chunk, so the block still ends at 8 + 10 = 18.
    EXPECT_EQ(block_used(kKeyStringBlock), 8 + 10);
}

TEST_F(Keyboard, KeyDefinitionsGrowTheirBlock) {
    uint16_t heap = block_base(kStringHeapBlock);
    std::string text(200, 'k');
    for (int n = 1; n <= 27; ++n)
        define_key(n, reinterpret_cast<const uint8_t*>(text.data()), 200);
    EXPECT_GT(block_base(kStringHeapBlock), heap);
    // Bases count paragraphs of 16 bytes, so the block grows in steps of 32 paragraphs, or 512
    // bytes.
    EXPECT_EQ((block_base(kStringHeapBlock) - heap) % 32, 0);
    // The texts are read back only after the last growth, through the stored offsets, so a text
    // damaged by a later move or definition would show here.
    for (int n = 1; n <= 27; ++n) {
        std::string s(reinterpret_cast<char*>(block_ptr(kKeyStringBlock, g_function_keys[n].offset)),
                      200);
        EXPECT_EQ(s, text) << n;
    }
}

// The line editor through a whole session.
std::string typed_line(test::ScriptHost& host) {
    host.type("\n");
    // An ExitRequest from the host is swallowed and the line in the buffer is still returned. A
    // BasicError passes through, so the Escape test calls read_line itself.
    try {
        read_line(kImmediateLineMax);
    } catch (const platform::ExitRequest&) {
    }
    // Skips the 0 sentinel in front of the text. The loop below stops only at the 13 that ends the
    // line.
    const uint8_t* b = input_buffer() + 1;
    std::string s;
    while (*b != 13) s += char(*b++);
    return s;
}

TEST_F(Keyboard, LineEditorKeys) {
    struct Case {
        std::string keys, line;
    } cases[] = {
        {"PRINT", "PRINT"},
        {"PRX\bINT", "PRINT"},
        {"AB\x7f" "C", "AC"},
        {"junk\x15OK", "OK"},
        {"\b\bA", "A"},
        {"A\x01\x1f" "B", "AB"},  // other control codes are ignored
        {"\x02" "A\x03", "A"},    // printer echo on, off
    };
    for (const Case& c : cases) {
        test::fresh_interpreter(host_);
        host_.type(c.keys);
        EXPECT_EQ(typed_line(host_), c.line);
    }
}

TEST_F(Keyboard, LineEditorStopsAt238Characters) {
    host_.type(std::string(300, 'x'));
    // The 62 characters beyond the limit are dropped, and the newline after them still ends the
    // line.
    EXPECT_EQ(typed_line(host_), std::string(238, 'x'));
}

TEST_F(Keyboard, LineEditorEscapeRaisesEscape) {
    host_.type("ABC\x1b");
    int error = -1;
    try {
        read_line(kImmediateLineMax);
    } catch (const BasicError& e) {
        error = e.number;
    }
    EXPECT_EQ(error, kErrEscape);
}

TEST_F(Keyboard, CopyEditingTakesCharactersFromTheScreen) {
    // "HELLO" on row 0; the line is typed on row 2 from column 1.
    namespace bios = platform::bios;
    bios::set_cursor_pos(0, 0);
    for (char c : std::string("HELLO")) bios::teletype(uint8_t(c));
    bios::set_cursor_pos(2, 1);
    host_.type("X");
    host_.type_extended(kb::kScanUp);
    host_.type_extended(kb::kScanUp);
    host_.type_extended(kb::kScanLeft);
    host_.type_extended(kb::kScanLeft);  // now on row 0, column 0
    for (int i = 0; i < 3; ++i) host_.type_extended(kb::kScanInsert);
    // After "X" the cursor is at row 2, column 2; two ups and two lefts bring the copy position to
    // 0,0. Three Inserts then copy "H", "E" and "L" into columns 2 to 4 and into the line.
    EXPECT_EQ(typed_line(host_), "XHEL");
    EXPECT_EQ(bios::cell_char(2, 1), 'X');
    EXPECT_EQ(bios::cell_char(2, 4), 'L');
    EXPECT_EQ(bios::cell_char(2, 5), ' ') << "the copy marker is gone";
}

}  // namespace
