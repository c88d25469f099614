// Block table, grow_block, extend_control_stack; owns the 58 descriptors, the
// memory limit and top, and the cold-start layout with the resident variables.
#include "core/workspace.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/keyboard_input.hpp"
#include "program/program_store.hpp"

namespace core {

// Keeps the emulated workspace as a row of blocks whose bases sit in one shared table, so callers
// hold block number and offset instead of pointers. build_workspace lays the row out and must run
// before the rest. Later growth shifts higher blocks up, or for the control stack shifts its
// contents within the block. Two blocks also carry a free list of chunks, threaded through their
// own bytes from the header at offset 0.
BlockTable g_blocks;

namespace {

// Writes one resident record (type 0x54, an integer value) at `offset`.
uint16_t put_resident(uint8_t* vars, uint16_t offset, const char* name, uint32_t value) {
    // The second byte leads from field 1 to the type byte, and the value follows. For "@%" at
    // offset 35 the length is 9, the type sits at 39 and the value at 40, which is
    // kAtPercentValue.
    uint8_t name_length = uint8_t(std::strlen(name));
    uint8_t length = uint8_t(name_length + 7);
    uint8_t* r = vars + offset;
    r[0] = length;
    r[1] = uint8_t(name_length + 1);
    std::memcpy(r + 2, name, name_length);
    r[2 + name_length] = kResidentType;
    platform::put32(r + 3 + name_length, value);
    return uint16_t(offset + length);
}

// Chunks start at offset 3 or later, so link 0 can mean an empty free list.
void zero_header(int d) {
    uint8_t* p = block_ptr(d);
    p[0] = p[1] = p[2] = 0;
}

}  // namespace

void build_workspace(uint16_t first_paragraph, uint16_t memory_top) {
    const uint16_t P = first_paragraph;
    program::text_changed();
    std::memset(&g_blocks, 0, sizeof g_blocks);
    g_blocks.memory_top = memory_top;
    g_blocks.memory_limit = memory_top;
    g_blocks.block[kProgramBlock] = {P, 3};
    g_blocks.block[kVariablesBlock] = {uint16_t(P + 16), 279};
    // Shares its paragraph with the key strings because it is still empty; a nonzero base with 0
    // bytes used.
    g_blocks.block[kFirstArrayBlock] = {uint16_t(P + 34), 0};
    g_blocks.block[kKeyStringBlock] = {uint16_t(P + 34), 3};
    g_blocks.block[kStringHeapBlock] = {uint16_t(P + 35), 3};
    g_blocks.block[kReservedBlock] = {uint16_t(P + 36), 3};
    g_blocks.block[kControlStackBlock] = {uint16_t(P + 37), 32};

    // Empty program: 13, end marker 0xFFFF with length 0.
    uint8_t* prog = block_ptr(kProgramBlock);
    prog[0] = 13;
    prog[1] = 0xFF;
    prog[2] = 0xFF;
    prog[3] = 0;

    uint8_t* vars = block_ptr(kVariablesBlock);
    std::memset(vars, 0, 279);
    uint16_t at = 0;
    at = put_resident(vars, at, "HIMEM", uint32_t(memory_top) << 16);
    at = put_resident(vars, at, "LOMEM", uint32_t(P + 16) << 16);
    at = put_resident(vars, at, "PAGE", uint32_t(P) << 16);
    at = put_resident(vars, at, "@%", 10);
    for (char c = 'A'; c <= 'Z'; ++c) {
        char name[3] = {c, '%', 0};
        at = put_resident(vars, at, name, 0);
    }
    vars[at] = 0;  // end of list at offset 278

    // The key-string block starts empty: no function key may point into it.
    zero_header(kKeyStringBlock);
    std::memset(g_function_keys, 0, sizeof g_function_keys);
    zero_header(kStringHeapBlock);
    zero_header(kReservedBlock);
    // The stack grows down, so a top equal to the block's size means it is empty.
    g_stack_top = 32;
}

uint32_t free_bytes_at_start() {
    return (uint32_t(g_blocks.memory_top) - block_base(kProgramBlock)) * 16;
}

void grow_block(int d, uint16_t n) {
    const BlockDescriptor& s = g_blocks.block[kControlStackBlock];
    if (uint32_t(s.base) + s.used / 16 + 1 + n > g_blocks.memory_limit)
        raise_error(kErrNoSpace);
    uint16_t lowest_moved = 0;
    // Goes from the highest block down, since moving a lower one first would overwrite its
    // neighbour before that had been copied.
    for (int k = kBlockCount; k > d; --k) {
        BlockDescriptor& b = g_blocks.block[k];
        if (b.base == 0) continue;
        uint8_t* from = platform::block_ptr(b.base);
        std::memmove(from + uint32_t(n) * 16, from, b.used);
        b.base = uint16_t(b.base + n);
        lowest_moved = b.base;
    }
    // A free slot right above d takes the base of the lowest block moved, which marks where d's
    // room now ends.
    if (d + 1 <= kBlockCount && g_blocks.block[d + 1].base == 0)
        g_blocks.block[d + 1].base = lowest_moved;
}

bool control_stack_can_extend() {
    const BlockDescriptor& s = g_blocks.block[kControlStackBlock];
    // A block holds at most 65536 bytes: past that the stack cannot grow either.
    return !(uint32_t(s.base) + s.used / 16 + 17 >= g_blocks.memory_limit || s.used > 0xFFFF - 256);
}

void extend_control_stack() {
    BlockDescriptor& s = g_blocks.block[kControlStackBlock];
    if (!control_stack_can_extend()) raise_error(kErrNoSpace);
    uint8_t* p = platform::block_ptr(s.base);
    std::memmove(p + 256, p, s.used);
    s.used = uint16_t(s.used + 256);
    // The contents moved up, so an offset into the stack taken before the call is now 256 too low.
    g_stack_top = uint16_t(g_stack_top + 256);
}

uint16_t take_free_chunk(int d, int size) {
    uint8_t* block = block_ptr(d);
    const uint32_t used = block_used(d);
    uint16_t previous = 0, at = platform::get16(block);
    // Every chunk is at least 3 bytes, so a sound list has at most used / 3.
    for (uint32_t steps = 0; at != 0 && at + 3u <= used && steps <= used / 3; ++steps) {
        uint8_t* chunk = block + at;
        if (chunk[2] >= size) {
            // With previous at 0 this rewrites the header's link, so the head needs no case of its
            // own. The chunk is handed over whole, its size byte intact for the caller to read.
            platform::put16(block + previous, platform::get16(chunk));
            return at;
        }
        previous = at;
        at = platform::get16(chunk);
    }
    return 0;
}

void give_free_chunk(int d, uint16_t offset, uint8_t size) {
    uint8_t* block = block_ptr(d);
    // The old head must be saved in the chunk before the header is overwritten, or the rest of the
    // list is lost.
    platform::put16(block + offset, platform::get16(block));
    block[offset + 2] = size;
    platform::put16(block, offset);
}

uint32_t at_percent() { return platform::get32(block_ptr(kVariablesBlock, kAtPercentValue)); }

void set_lomem_to_variables() {
    // LOMEM's record starts at 12, so its value is at 20; the paragraph goes in the upper half.
    platform::put32(block_ptr(kVariablesBlock, kLomemRef + 7),
                    uint32_t(block_base(kVariablesBlock)) << 16);
}

}  // namespace core
