// The control stack: frames of GOSUB, PROC, FN, ON ERROR, REPEAT, WHILE, FOR,
// LOCAL save areas and evaluator operands, in the topmost workspace block.
//
// It grows downward from the end of the block; g_stack_top is the offset of the
// most recently pushed byte, and the stack is empty when it equals the block's
// size. Positions that must survive growth are depths (size - offset).
//
// Frame layouts, offsets from the tag byte (all multi-byte fields little-endian):
//
//   0x9A GOSUB (9)      +1 stmt counter  +2 stmt offset  +3 line(16)  +5 text block(16)
//                       +7 return text position(16)
//   0xA4 PROC (9)       as GOSUB; +7 = text position after the call
//   0xE4/E7/EC FN (9)   as PROC (integer, real, string result)
//   0xAE ON ERROR (11)  +1..+8 as GOSUB, +7 = handler text position;
//                       +9 depth of the previous ON ERROR frame(16)
//   0x7C REPEAT (7)     +1 text position after REPEAT(16)  +3 line(16)
//                       +5 stmt offset  +6 stmt counter
//   0x7A WHILE (7)      +1 stmt counter  +2 stmt offset  +3 line(16)
//                       +5 text position of the condition(16)
//   0xA5 FOR, integer, no STEP (16)
//                       +1 variable code  +2 record offset(16)  +4 limit item (tag 4 + 4)
//                       +9 direction 0x3E  +10 line(16)  +12 stmt offset
//                       +13 stmt counter  +14 body text position(16)
//   0x94 FOR, general (22 integer / 30 real)
//                       +1 frame size  +2 variable code  +3 record offset(16)
//                       +5 step item (tag 4 + 4 or tag 7 + 8), limit item of the same
//                       type, direction 0x3E (step >= 0) or 0x3C, line(16),
//                       stmt offset, stmt counter, body text position(16)
//   0x79/84/87/8C LOCAL save-area marker over a PROC / integer FN / real FN /
//                       string FN frame (1 + items)
//   4, 7, 0x0C operand items: integer (5), real (9), string (length + 2)
//
// Operand items carry tags below 0x20, control frames 0x20 and above.
#pragma once

#include <cstdint>

#include "core/execution.hpp"
#include "core/workspace.hpp"

namespace core {

enum FrameTag : uint8_t {
    kTagInteger = 0x04,
    kTagReal = 0x07,
    kTagString = 0x0C,
    kTagLocalProc = 0x79,
    kTagWhile = 0x7A,
    kTagRepeat = 0x7C,
    kTagLocalIntFn = 0x84,
    kTagLocalRealFn = 0x87,
    kTagLocalStringFn = 0x8C,
    kTagForGeneral = 0x94,
    kTagGosub = 0x9A,
    kTagProc = 0xA4,
    kTagForInteger = 0xA5,
    kTagOnError = 0xAE,
    kTagIntFn = 0xE4,
    kTagRealFn = 0xE7,
    kTagStringFn = 0xEC,
};

// Margins: a push extends the stack first when the top offset is at or below.
enum StackMargin : uint16_t {
    kMarginCall = 16,  // GOSUB, PROC, FN, evaluator operands
    kMarginOnError = 20,
    kMarginRepeat = 32,
    kMarginFor = 64,
    kMarginStringSave = 272,
    kMarginParameters = 288,
};

constexpr int kGosubFrameSize = 9;
constexpr int kOnErrorFrameSize = 11;
constexpr int kRepeatFrameSize = 7;
constexpr int kWhileFrameSize = 7;
constexpr int kForIntegerFrameSize = 16;

extern uint16_t g_stack_top;

inline uint16_t stack_size() { return g_blocks.block[kControlStackBlock].used; }

inline uint8_t* stack_at(uint16_t offset) { return block_ptr(kControlStackBlock, offset); }

// Extends the stack if the top is at or below `margin`, then lowers the top by
// n and returns a pointer to the new top (the tag's place). The pointer lives
// until the next block move.
inline uint8_t* stack_push(uint16_t n, uint16_t margin) {
    if (g_stack_top <= margin) extend_control_stack();
    g_stack_top = uint16_t(g_stack_top - n);
    return stack_at(g_stack_top);
}
inline void stack_pop(uint16_t n) { g_stack_top = uint16_t(g_stack_top + n); }
inline uint8_t stack_top_tag() { return *stack_at(g_stack_top); }
inline bool stack_empty() { return g_stack_top == stack_size(); }
inline void stack_clear() { g_stack_top = stack_size(); }
inline uint16_t stack_depth() { return uint16_t(stack_size() - g_stack_top); }
inline uint16_t offset_of_depth(uint16_t depth) { return uint16_t(stack_size() - depth); }

// The saved point of a GOSUB, PROC, FN or ON ERROR frame (+1 statement
// counter, +2 statement offset, +3 current line, +5 text block, +7 text
// position): written from, and restored to, the execution state.
inline void write_saved_point(uint8_t* frame, uint16_t position) {
    frame[1] = g_exec.statement_counter;
    frame[2] = g_exec.statement_offset;
    platform::put16(frame + 3, g_exec.line);
    platform::put16(frame + 5, g_exec.text_block);
    platform::put16(frame + 7, position);
}
// Returns the saved text position.
inline uint16_t restore_saved_point(const uint8_t* frame) {
    g_exec.statement_counter = frame[1];
    g_exec.statement_offset = frame[2];
    g_exec.line = platform::get16(frame + 3);
    set_text_block(platform::get16(frame + 5));
    return platform::get16(frame + 7);
}

// Size of the frame or item whose tag is at `offset`, for walking the stack.
// LOCAL save areas are walked by their items; the caller handles them.
uint16_t frame_size_at(uint16_t offset);

}  // namespace core
