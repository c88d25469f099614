// The program store: the stored-line format, store_line and check_program.
//
// A stored line at offset L of the program block:
//
//   L+0   13          terminator of the previous line (the lone 13 at offset 0
//                     for the first line)
//   L+1   number(16)  0..65279, little-endian
//   L+3   N           bytes from L+1 up to and including the closing 13
//   L+4   statements  codes and tokens, statements separated by 0x4A
//   L+N   13          also offset 0 of the next line
//
// The program ends with a line number whose high byte is 0xFF and length 0;
// the block's used size is the offset of that marker's length byte, so an
// empty program is 13, 0xFF, 0xFF, 0 with used size 3.
#pragma once

#include <cstdint>

namespace program {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint16_t kMaxLineNumber = 65279;
inline bool is_end_marker(uint16_t number) { return (number >> 8) == 0xFF; }

// Inserts, replaces or deletes the line held in the line buffer (number at
// +1, length at +3; length 4 deletes). May grow the program block; "No space"
// leaves the program unchanged.
void store_line(const uint8_t* line_buffer);

// Walks the chain of lines; a broken chain is cut at the bad line with the
// end marker, then "Bad Program" is raised.
void check_program();

// Offset (of the preceding 13) of the first line whose number is at least
// `number`, searching from the program's start; may be the end marker.
uint16_t find_line(uint16_t number);

// Bumped by everything that may change program text (storing a line, a cut,
// a fresh workspace, a load, DELETE and RENUMBER, a poke into the program
// block, every typed line): caches of line positions are valid only within
// one generation.
extern uint32_t g_text_generation;
inline void text_changed() { ++g_text_generation; }

// Line number of the stored line at `offset`.
uint16_t line_number_at(uint16_t offset);

}  // namespace program
