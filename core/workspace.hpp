// Workspace: the block table, grow_block, extend_control_stack, the cold-start
// layout and the resident variables.
//
// The workspace is a row of blocks in fixed order, each on a paragraph
// boundary and addressed as base paragraph + 16-bit offset:
//
//   P        program        tokenised lines
//   P+16     variables      records, ended by a zero byte
//   ...      arrays 3..54   one array (or string array's store) each
//   ...      key strings    *KEY definitions (3-byte header)
//   ...      string heap    scalar string values (3-byte header)
//   ...      reserved       3-byte header only
//   ...      control stack  grows down from its end; always the topmost block
//   limit    memory limit   lowered by DIM of a byte block
//   top      memory top     fixed after start
//
// A block grows by moving every block above it up. Workspace data is always
// reached as block + offset: a pointer from block_ptr() lives only until the
// next call that can grow a block.
#pragma once

#include <cstdint>

#include "platform/memory.hpp"

namespace core {

enum BlockNumber : int {
    kProgramBlock = 1,
    kVariablesBlock = 2,
    kFirstArrayBlock = 3,
    kLastArrayBlock = 54,
    kKeyStringBlock = 55,
    kStringHeapBlock = 56,
    kReservedBlock = 57,
    kControlStackBlock = 58,
    kBlockCount = 58,
};

struct BlockDescriptor {
    uint16_t base;  // paragraph; 0 for a free array slot (but slot 3)
    uint16_t used;  // bytes from offset 0 that must be kept when the block moves
};

struct BlockTable {
    BlockDescriptor block[kBlockCount + 1];  // 1..58; entry 0 unused
    uint16_t memory_limit;
    uint16_t memory_top;
};
extern BlockTable g_blocks;

// Where the interpreter's own data lives in emulated memory (line buffer,
// input buffer) and the first workspace paragraph after it. Fixed, so the
// free-byte figure is the same on every machine.
constexpr uint16_t kInterpreterDataSegment = 0x1A00;
constexpr uint16_t kWorkspaceStart = 0x1C00;

// Offsets of the resident variable records (field 1, as references hold them)
// and of the value of @% in the variables block.
constexpr uint16_t kHimemRef = 1;
constexpr uint16_t kLomemRef = 13;
constexpr uint16_t kPageRef = 25;
constexpr uint16_t kAtPercentValue = 40;
constexpr uint16_t kFirstFreeRecord = 278;
constexpr uint8_t kResidentType = 0x54;
// Value offset of the resident integer A% .. Z% (k = 0 for A).
constexpr uint16_t resident_value(int k) { return uint16_t(44 + 9 * k + 5); }

inline uint8_t* block_ptr(int d, uint16_t offset = 0) {
    return platform::block_ptr(g_blocks.block[d].base, offset);
}
inline uint16_t block_base(int d) { return g_blocks.block[d].base; }
inline uint16_t block_used(int d) { return g_blocks.block[d].used; }

// Builds the empty workspace of a cold start with the program block at
// `first_paragraph` and the memory top at `memory_top`.
void build_workspace(uint16_t first_paragraph, uint16_t memory_top);

// Free bytes shown at start: (memory top - program base) * 16.
uint32_t free_bytes_at_start();

// Makes block d at least n paragraphs larger by moving every block above it
// up. "No space" (and nothing moved) when the room is not there.
void grow_block(int d, uint16_t n);

// Enlarges the control-stack block by 256 bytes in place, moving its contents
// up; "No space" when the room is not there.
void extend_control_stack();
// Whether extend_control_stack would find the room (it raises no error then).
bool control_stack_can_extend();

// Free chunks in the key-string block and the string heap: the block's
// 3-byte header begins with the offset of the first free chunk (0: none);
// a free chunk holds the offset of the next one (16 bits) and its size.
// take_free_chunk unlinks and returns the first chunk of at least `size`
// bytes, or 0; a list a program has poked into a loop ends at the used size.
uint16_t take_free_chunk(int d, int size);
void give_free_chunk(int d, uint16_t offset, uint8_t size);

// Value of @% (the print format) and the resident integers.
uint32_t at_percent();
void set_lomem_to_variables();

}  // namespace core
