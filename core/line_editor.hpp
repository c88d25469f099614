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

}  // namespace core
