// The line editor (read_line) and the interpreter's input buffer.
//
// The input buffer is 256 bytes in the interpreter's data area: byte 0 is
// always 0 (a sentinel the syntax-error path uses to find the line start),
// the typed characters follow, and a 13 ends them.
#pragma once

#include <cstdint>

#include "core/workspace.hpp"

namespace core {

constexpr uint16_t kInputBufferOffset = 0x200;
inline uint8_t* input_buffer() {
    return platform::block_ptr(kInterpreterDataSegment, kInputBufferOffset);
}
constexpr int kImmediateLineMax = 238;

// Reads a line into the input buffer (characters from offset 1, then 13).
// `kept` characters already in the buffer (and on the screen) are kept, so
// the user goes on from their end. Escape raises error 17. Returns the count.
int read_line(int maximum, int kept = 0);

// Text offered again after a syntax error is dropped when the next line
// comes from a pipe or a paste rather than from typing: waits for the next
// key and, when it is pasted, starts a new line and returns true (the caller
// prompts afresh), so that one bad line never swallows the next.
bool drop_offered_text();

}  // namespace core
