// The program store: insert, replace and delete keep every other line intact;
// growth moves the blocks above; "No space" and "Bad Program" leave a
// consistent program.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors.hpp"
#include "core/workspace.hpp"
#include "program/program_store.hpp"
#include "tests/support/session.hpp"

namespace {

using test::Line;
using test::program_lines;
using test::store;
using Bytes = std::vector<uint8_t>;

// Stores tokenised lines through the same path as typed ones and checks the program block both as
// a list of lines and as raw bytes. Stored lines form a chain in which a length byte leads from
// one to the next, up to an end marker, and most tests finish by having check_program walk that
// chain. The failure tests lower the memory limit, fill the block or damage a byte, then look at
// the error number and at the lines that are left.
class ProgramStore : public ::testing::Test {
protected:
    void SetUp() override { test::fresh_interpreter(host_); }
    test::ScriptHost host_;
};

// Gives the error number, or -1 when nothing was raised. Other exceptions pass through. The plain
// function pointer accepts only lambdas without captures.
int raised_by(void (*f)()) {
    try {
        f();
    } catch (const core::BasicError& e) {
        return e.number;
    }
    return -1;
}

// REM followed by n letters: a line of a chosen length.
Bytes rem(int n, char c = 'x') {
    // The stored line takes n + 5 bytes: a 13, two bytes of line number, one of length, then the
    // 0x70 and the letters. rem(3) therefore makes 8 bytes.
    Bytes b = {0x70};
    b.insert(b.end(), size_t(n), uint8_t(c));
    return b;
}

TEST_F(ProgramStore, InsertReplaceDeleteTable) {
    struct Step {
        uint16_t number;
        Bytes statements;  // empty: the line typed as a number alone
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Line> expect;
    } cases[] = {
        {"ascending order whatever the typing order",
         {{30, rem(1, 'c')}, {10, rem(1, 'a')}, {20, rem(1, 'b')}},
         {{10, rem(1, 'a')}, {20, rem(1, 'b')}, {30, rem(1, 'c')}}},
        {"a number alone deletes its line",
         {{20, rem(2)}, {10, rem(3)}, {20, {}}},
         {{10, rem(3)}}},
        {"deleting a missing line changes nothing",
         {{10, rem(3)}, {30, {}}},
         {{10, rem(3)}}},
        {"longer replacement keeps later lines",
         {{10, rem(1)}, {20, rem(2)}, {30, rem(3)}, {20, rem(40, 'L')}},
         {{10, rem(1)}, {20, rem(40, 'L')}, {30, rem(3)}}},
        {"shorter replacement keeps later lines",
         {{10, rem(1)}, {20, rem(40)}, {30, rem(3)}, {20, rem(2, 's')}},
         {{10, rem(1)}, {20, rem(2, 's')}, {30, rem(3)}}},
        {"same-length replacement",
         {{10, rem(5, 'a')}, {20, rem(5)}, {10, rem(5, 'b')}},
         {{10, rem(5, 'b')}, {20, rem(5)}}},
        {"first and last line numbers",
         {{65279, rem(1)}, {0, rem(1)}},
         {{0, rem(1)}, {65279, rem(1)}}},
        {"an empty line replaces nothing and deletes its number",
         {{10, rem(1)}, {10, {}}, {10, {}}},
         {}},
    };
    for (const Case& c : cases) {
        test::fresh_interpreter(host_);
        for (const Step& s : c.steps) store(s.number, s.statements);
        EXPECT_EQ(program_lines(), c.expect) << c.what;
        program::check_program();  // the chain is sound after every case
    }
}

TEST_F(ProgramStore, UsedSizeIsTheEndMarkerLengthByte) {
    store(10, rem(6));  // a line of 11 bytes
    // The used size is the offset of the marker's last byte, not a count of bytes: the marker
    // starts at 11 and its length byte is at 14, so the block really holds 15 bytes.
    EXPECT_EQ(core::block_used(core::kProgramBlock), 3 + 11);
    const uint8_t* p = core::block_ptr(core::kProgramBlock);
    EXPECT_EQ(p[0], 13);
    EXPECT_EQ(p[11], 13);
    EXPECT_EQ(p[12], 0xFF);
    EXPECT_EQ(p[13], 0xFF);
    EXPECT_EQ(p[14], 0);
}

TEST_F(ProgramStore, PassingTheFirst256BytesMovesTheBlocksAboveAndLomem) {
    using namespace core;
    const uint16_t vars = block_base(kVariablesBlock);
    const uint16_t stack = block_base(kControlStackBlock);
    // The 7 marks the block so that its contents can be recognised after the move.
    std::memcpy(block_ptr(kKeyStringBlock), "\7\0\0", 3);
    // The lines take 65 bytes each. Three make 195 and still fit in the first 256 bytes; the
    // fourth makes 260 and forces a growth of 16 paragraphs, which also holds the fifth.
    for (int n = 1; n <= 5; ++n) store(uint16_t(n * 10), rem(60));
    EXPECT_EQ(block_base(kVariablesBlock), vars + 16);
    EXPECT_EQ(block_base(kControlStackBlock), stack + 16);
    // The unused array slot shares its base with the key strings, and must still do so after the
    // move.
    EXPECT_EQ(block_base(kFirstArrayBlock), block_base(kKeyStringBlock));
    // LOMEM holds the base of the variables block in its upper 16 bits, so it has to be updated
    // when that block moves.
    EXPECT_EQ(platform::get32(block_ptr(kVariablesBlock, kLomemRef + 7)),
              uint32_t(vars + 16) << 16);
    EXPECT_EQ(*block_ptr(kKeyStringBlock), 7);
    EXPECT_EQ(*block_ptr(kVariablesBlock, 278), 0);
    EXPECT_EQ(platform::get32(block_ptr(kVariablesBlock, kAtPercentValue)), 10u);
    EXPECT_EQ(program_lines().size(), 5u);
}

TEST_F(ProgramStore, NoSpaceKeepsTheProgram) {
    using namespace core;
    store(10, rem(10));
    // The control stack counts for 32 / 16 + 1 = 3 paragraphs, so this limit leaves nothing for
    // any block to grow into.
    g_blocks.memory_limit = uint16_t(block_base(kControlStackBlock) + 3);
    std::vector<Line> before = program_lines();
    // Fill the program block up to the variables block.
    int error = -1;
    try {
        for (uint16_t n = 20; n < 2000; n = uint16_t(n + 10)) store(n, rem(200));
    } catch (const BasicError& e) {
        error = e.number;
    }
    EXPECT_EQ(error, kErrNoSpace);
    std::vector<Line> after = program_lines();
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.front(), before.front());
    program::check_program();
    // What was stored before the error is all there and in order.
    for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i].statements, rem(200));
}

TEST_F(ProgramStore, ProgramPast65535BytesIsNoSpace) {
    using namespace core;
    uint16_t n = 1;
    int error = -1;
    try {
        // rem(250) makes a line of 255 bytes, the most a length byte can hold. 257 of them are
        // 65535 bytes before the end marker is counted.
        for (;; ++n) store(n, rem(250));
    } catch (const BasicError& e) {
        error = e.number;
    }
    EXPECT_EQ(error, kErrNoSpace);
    // n is the number of the line that failed, and numbering starts at 1, so exactly n - 1 lines
    // were stored.
    EXPECT_EQ(program_lines().size(), size_t(n - 1));
    program::check_program();
}

TEST_F(ProgramStore, CheckProgramCutsABrokenChain) {
    struct Case {
        const char* what;
        void (*damage)(uint8_t* p);
        size_t lines_left;
    } cases[] = {
        {"terminator of line 20 overwritten", [](uint8_t* p) { p[8 + 8] = 'Z'; }, 2},
        {"length of line 10 zeroed", [](uint8_t* p) { p[3] = 0; }, 0},
        {"length of line 20 past the end", [](uint8_t* p) { p[8 + 3] = 200; }, 1},
    };
    for (const Case& c : cases) {
        test::fresh_interpreter(host_);
        store(10, rem(3));  // 8 bytes each: 13 at 0, 8, 16, 24
        store(20, rem(3));
        store(30, rem(3));
        c.damage(core::block_ptr(core::kProgramBlock));
        EXPECT_EQ(raised_by(program::check_program), core::kErrBadProgram) << c.what;
        EXPECT_EQ(program_lines().size(), c.lines_left) << c.what;
        // The first check both raised the error and ended the program at the cut, so a second one
        // finds nothing wrong.
        EXPECT_EQ(raised_by(program::check_program), -1) << c.what << ": cut program is sound";
    }
}

TEST_F(ProgramStore, StoringIntoABrokenChainIsBadProgram) {
    store(10, rem(3));
    store(20, rem(3));
    core::block_ptr(core::kProgramBlock)[8] = 'Q';  // line 10's terminator
    EXPECT_EQ(raised_by([] { store(30, rem(1)); }), core::kErrBadProgram);
}

}  // namespace
