// The workspace: cold-start layout, resident variables, block growth and the
// "No space" checks that leave everything as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/workspace.hpp"
#include "tests/support/session.hpp"

namespace {

using namespace core;

// Checks the block table against the memory it describes: where the blocks lie after a cold start,
// how growing one moves those above it, and how the control stack and the free lists work inside
// their blocks. Bases are paragraphs of 16 bytes, while used sizes and offsets are bytes. Tests
// often set g_blocks directly to bring about a layout or a memory limit, then call one operation
// and compare. Because growth moves memory, the tests fetch addresses again from the table
// afterwards.
class Workspace : public ::testing::Test {
protected:
    void SetUp() override { test::fresh_interpreter(host_); }
    test::ScriptHost host_;
};

// A result of -1 means that no BasicError was raised.
int raised(void (*f)()) {
    try {
        f();
    } catch (const BasicError& e) {
        return e.number;
    }
    return -1;
}

// The bases follow from the sizes: the program gets 16 paragraphs, the 279 bytes of variables
// round up to 18, giving P + 34, and the three blocks of 3 bytes take one paragraph each up to the
// control stack at P + 37. The empty first array slot takes no room and shares P + 34 with the key
// strings.
TEST_F(Workspace, ColdStartLayout) {
    const uint16_t P = kWorkspaceStart;
    struct Row {
        int block;
        uint16_t base, used;
    } rows[] = {
        {kProgramBlock, P, 3},           {kVariablesBlock, uint16_t(P + 16), 279},
        {kFirstArrayBlock, uint16_t(P + 34), 0}, {4, 0, 0}, {54, 0, 0},
        {kKeyStringBlock, uint16_t(P + 34), 3},  {kStringHeapBlock, uint16_t(P + 35), 3},
        {kReservedBlock, uint16_t(P + 36), 3},   {kControlStackBlock, uint16_t(P + 37), 32},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(block_base(r.block), r.base) << "block " << r.block;
        EXPECT_EQ(block_used(r.block), r.used) << "block " << r.block;
    }
    EXPECT_EQ(g_blocks.memory_limit, g_blocks.memory_top);
    // The stack grows downwards, so a top equal to the block's size of 32 means that it is empty.
    EXPECT_EQ(g_stack_top, 32);
    EXPECT_EQ(free_bytes_at_start(), (0xA000u - P) * 16);
    // Four bytes although the used size is 3: that size is the offset of the last byte, the
    // marker's length.
    const uint8_t empty_program[] = {13, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(block_ptr(kProgramBlock), empty_program, 4), 0);
}

// A record is its total length, the name length plus one, the name, the byte 0x54 and a four-byte
// value, so it takes the name length plus 7: 12 for HIMEM, 9 for A%. The letters start at 44 in
// steps of 9, which puts Z% at 269 and the closing 0 at 278.
TEST_F(Workspace, ResidentVariablesAtFixedOffsets) {
    const uint8_t* v = block_ptr(kVariablesBlock);
    struct Row {
        uint16_t offset;
        const char* name;
        uint8_t length;
        uint32_t value;
    } rows[] = {
        {0, "HIMEM", 12, 0xA0000000u},
        {12, "LOMEM", 12, uint32_t(kWorkspaceStart + 16) << 16},
        {24, "PAGE", 11, uint32_t(kWorkspaceStart) << 16},
        {35, "@%", 9, 10},
        {44, "A%", 9, 0},
        {44 + 9 * 25, "Z%", 9, 0},
    };
    for (const Row& r : rows) {
        size_t n = std::strlen(r.name);
        EXPECT_EQ(v[r.offset], r.length) << r.name;
        // The second byte counts the name and the 0x54 after it.
        EXPECT_EQ(v[r.offset + 1], n + 1) << r.name;
        EXPECT_EQ(std::memcmp(v + r.offset + 2, r.name, n), 0) << r.name;
        EXPECT_EQ(v[r.offset + 2 + n], 0x54) << r.name;
        EXPECT_EQ(platform::get32(v + r.offset + 3 + n), r.value) << r.name;
    }
    EXPECT_EQ(v[278], 0) << "end of the record list";
    EXPECT_EQ(at_percent(), 10u);
}

TEST_F(Workspace, GrowMovesEveryBlockAboveAndKeepsTheirBytes) {
    // Mark the used bytes of every block above the program.
    std::memcpy(block_ptr(kKeyStringBlock), "\1\2\3", 3);
    std::memcpy(block_ptr(kStringHeapBlock), "\4\5\6", 3);
    // The text is exactly 32 characters, filling the whole control stack block so that a move that
    // copied too little would show.
    std::memcpy(block_ptr(kControlStackBlock, 0), "control-stack-block-contents-32b", 32);
    const uint8_t last_var = *block_ptr(kVariablesBlock, 277);
    // A copy of the table, since grow_block changes the bases in place.
    BlockTable before = g_blocks;

    grow_block(kProgramBlock, 16);

    EXPECT_EQ(block_base(kProgramBlock), before.block[kProgramBlock].base);
    for (int d : {int(kVariablesBlock), int(kFirstArrayBlock), int(kKeyStringBlock),
                  int(kStringHeapBlock), int(kReservedBlock), int(kControlStackBlock)})
        EXPECT_EQ(block_base(d), before.block[d].base + 16) << "block " << d;
    // A base of 0 marks a free slot. Adding 16 to it as well would make the slot look as if it had
    // a place in memory.
    for (int d = 4; d <= kLastArrayBlock; ++d) EXPECT_EQ(block_base(d), 0) << "free slot " << d;
    // block_ptr works from the new base here; a pointer taken before the growth would still lead
    // to the old place.
    EXPECT_EQ(std::memcmp(block_ptr(kKeyStringBlock), "\1\2\3", 3), 0);
    EXPECT_EQ(std::memcmp(block_ptr(kStringHeapBlock), "\4\5\6", 3), 0);
    EXPECT_EQ(std::memcmp(block_ptr(kControlStackBlock), "control-stack-block-contents-32b", 32), 0);
    EXPECT_EQ(*block_ptr(kVariablesBlock, 277), last_var);
    EXPECT_EQ(*block_ptr(kVariablesBlock, 278), 0);
}

TEST_F(Workspace, GrowingTheLastArraySlotGivesTheNextFreeSlotABase) {
    // Slot 3 in use, slot 4 free: growing slot 3 gives slot 4 the base of the
    // lowest block moved (the key strings).
    g_blocks.block[kFirstArrayBlock].used = 40;
    // The 40 bytes need three paragraphs, so the blocks above are set out again from there, one
    // paragraph each, to keep the bases in order before the growth.
    g_blocks.block[kKeyStringBlock].base = uint16_t(block_base(kFirstArrayBlock) + 3);
    g_blocks.block[kStringHeapBlock].base = uint16_t(block_base(kKeyStringBlock) + 1);
    g_blocks.block[kReservedBlock].base = uint16_t(block_base(kStringHeapBlock) + 1);
    g_blocks.block[kControlStackBlock].base = uint16_t(block_base(kReservedBlock) + 1);
    uint16_t keys = block_base(kKeyStringBlock);
    grow_block(kFirstArrayBlock, 5);
    EXPECT_EQ(block_base(kKeyStringBlock), keys + 5);
    // A free slot that follows the last array gets the base where a new array would start, which
    // is where the key strings now begin.
    EXPECT_EQ(block_base(4), keys + 5);
}

TEST_F(Workspace, NoSpaceLeavesTheWorkspaceIntact) {
    // The control stack counts for 32 / 16 + 1 = 3 paragraphs and 15 are left above it, so growing
    // by 16 fails by one.
    g_blocks.memory_limit = uint16_t(block_base(kControlStackBlock) + 32 / 16 + 1 + 15);
    BlockTable before = g_blocks;
    // The whole of memory is copied because the check must come before any block is moved: an
    // error halfway through would leave changed bytes behind.
    std::vector<uint8_t> memory(platform::g_ram, platform::g_ram + platform::kMemorySize);
    EXPECT_EQ(raised([] { grow_block(kProgramBlock, 16); }), kErrNoSpace);
    EXPECT_EQ(std::memcmp(&before, &g_blocks, sizeof before), 0);
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), platform::g_ram));
    // There is no expectation to test here: an error would leave the test as an uncaught exception
    // and fail it.
    grow_block(kProgramBlock, 15);  // exactly what is left still fits
}

TEST_F(Workspace, ControlStackExtendsBy256KeepingDepths) {
    uint8_t* frame = stack_push(kGosubFrameSize, kMarginCall);
    // The literal is split because the letters after \x9A would otherwise be read as further hex
    // digits.
    std::memcpy(frame, "\x9A" "abcdefgh", 9);
    uint16_t depth = stack_depth();
    extend_control_stack();
    EXPECT_EQ(stack_size(), 32 + 256);
    // A depth is measured from the bottom of the stack, so it survives the extension while the
    // offset changes: the 9-byte frame starts at 23 before and at 279 after, with a depth of 9
    // both times.
    EXPECT_EQ(stack_depth(), depth);
    EXPECT_EQ(std::memcmp(stack_at(offset_of_depth(depth)), "\x9A" "abcdefgh", 9), 0);
    EXPECT_EQ(frame_size_at(g_stack_top), kGosubFrameSize);
}

TEST_F(Workspace, DeepPushesExtendUntilNoSpace) {
    int pushes = 0;
    int error = -1;
    try {
        for (;;) {
            uint8_t* f = stack_push(kGosubFrameSize, kMarginCall);
            // The tag has to be written by the caller; the walk below reads it to find the size of
            // the frame.
            f[0] = kTagGosub;
            ++pushes;
        }
    } catch (const BasicError& e) {
        error = e.number;
    }
    EXPECT_EQ(error, kErrNoSpace);
    // 7000 frames of 9 bytes are 63000 bytes, close to the most a 16-bit offset can reach.
    EXPECT_GT(pushes, 7000);
    // The size is the first 32 bytes plus whole steps of 256, so the extension that failed left
    // nothing half added.
    EXPECT_EQ((stack_size() - 32) % 256, 0);
    // The stack is still walkable frame by frame.
    for (uint16_t at = g_stack_top; at < stack_size(); at = uint16_t(at + frame_size_at(at)))
        ASSERT_EQ(*stack_at(at), kTagGosub);
}

// Most tags have a fixed size. A string frame adds its length byte to 2, so 10 gives 12, and the
// general FOR frame holds its own size in the second byte.
TEST_F(Workspace, FrameSizesForTheWalk) {
    struct Row {
        uint8_t tag, second;
        uint16_t size;
    } rows[] = {
        {kTagInteger, 0, 5},      {kTagReal, 0, 9},     {kTagString, 10, 12},
        {kTagGosub, 0, 9},        {kTagProc, 0, 9},     {kTagIntFn, 0, 9},
        {kTagRealFn, 0, 9},       {kTagStringFn, 0, 9}, {kTagOnError, 0, 11},
        {kTagRepeat, 0, 7},       {kTagWhile, 0, 7},    {kTagForInteger, 0, 16},
        {kTagForGeneral, 22, 22}, {kTagForGeneral, 30, 30},
    };
    for (const Row& r : rows) {
        // Pushes 40 bytes whatever the tag, enough for the largest frame in the table, and pops
        // the same 40 so that the next row starts from the same top.
        uint8_t* f = stack_push(40, kMarginCall);
        f[0] = r.tag;
        f[1] = r.second;
        EXPECT_EQ(frame_size_at(g_stack_top), r.size) << "tag " << int(r.tag);
        stack_pop(40);
    }
}

TEST_F(Workspace, FreeChunksAreFirstFitAndAPokedLoopEnds) {
    // Heap: header, then chunks at 3 (size 5) and 8 (size 9), both free.
    g_blocks.block[kStringHeapBlock].used = 17;
    give_free_chunk(kStringHeapBlock, 3, 5);
    give_free_chunk(kStringHeapBlock, 8, 9);  // list: 8, 3
    // A freed chunk goes to the front of the list, so the search meets 8 first and takes it,
    // although the chunk of 5 at 3 would also do.
    EXPECT_EQ(take_free_chunk(kStringHeapBlock, 4), 8);
    // 0 means that no chunk was found. It cannot be mistaken for an offset, since the header
    // occupies the first 3 bytes.
    EXPECT_EQ(take_free_chunk(kStringHeapBlock, 6), 0) << "only the chunk of 5 is left";
    EXPECT_EQ(take_free_chunk(kStringHeapBlock, 5), 3);
    EXPECT_EQ(platform::get16(block_ptr(kStringHeapBlock)), 0) << "the list is empty";
    // A chunk that names itself as the next one: the search still ends.
    give_free_chunk(kStringHeapBlock, 3, 5);
    // A free chunk keeps the offset of the next one in its first two bytes, so this makes the list
    // a circle.
    platform::put16(block_ptr(kStringHeapBlock, 3), 3);
    // No chunk here holds 200 bytes, so the search cannot end by finding one and has to stop by
    // itself.
    EXPECT_EQ(take_free_chunk(kStringHeapBlock, 200), 0);
}

}  // namespace
