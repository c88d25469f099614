// store_line, check_program and the line search over the program block.
#include "program/program_store.hpp"

#include <cstring>

#include "core/errors.hpp"
#include "core/workspace.hpp"

namespace program {

// Edits and searches a chain of lines kept in ascending number order, each length leading to the
// 13 before the next line. store_line shifts everything after the edited place and then adjusts
// the used size; both it and find_line stop at the first number not below the one sought.
// find_line does no bounds check, so it needs a chain that check_program would accept.
uint32_t g_text_generation = 0;

namespace {

using core::BlockDescriptor;
using core::g_blocks;
using core::kProgramBlock;
using platform::get16;

uint8_t* program_bytes() { return core::block_ptr(kProgramBlock); }

// Drops the line at this offset and everything after it. The used size lands on the new marker's
// length byte, so a cut at 0 leaves 3.
[[noreturn]] void cut_program(uint32_t at) {
    text_changed();
    uint8_t* p = program_bytes();
    p[at] = kCarriageReturn;
    p[at + 1] = 0xFF;
    p[at + 2] = 0xFF;
    p[at + 3] = 0;
    g_blocks.block[kProgramBlock].used = uint16_t(at + 3);
    core::raise_error(core::kErrBadProgram);
}

}  // namespace

void store_line(const uint8_t* line_buffer) {
    text_changed();
    const uint16_t number = get16(line_buffer + 1);
    const uint32_t m = line_buffer[3];
    BlockDescriptor& prog = g_blocks.block[kProgramBlock];

    if (prog.used + m > 0xFFFF) core::raise_error(core::kErrNoSpace);
    // Block bases count units of 16 bytes, so the used size is divided before the comparison.
    if ((prog.used + m) / 16 + prog.base + 1 >= core::block_base(core::kVariablesBlock)) {
        core::grow_block(kProgramBlock, 16);
        core::set_lomem_to_variables();
    }

    uint8_t* p = program_bytes();
    uint32_t used = prog.used;
    uint32_t pos = 0;
    uint16_t n;
    while ((n = get16(p + pos + 1)) < number) {
        uint32_t len = p[pos + 3];
        if ((len == 0 && !is_end_marker(n)) || pos + len > used || p[pos + len] != kCarriageReturn)
            core::raise_error(core::kErrBadProgram);
        pos += len;
    }

    // The new line's bytes are line_buffer[1..m]; they go to pos+1.
    if (n == number) {
        uint32_t old = p[pos + 3];
        if (m == 4) {
            std::memmove(p + pos + 1, p + pos + old + 1, used - (pos + old));
            prog.used = uint16_t(used - old);
            return;
        }
        if (m != old) std::memmove(p + pos + m + 1, p + pos + old + 1, used - (pos + old));
        std::memcpy(p + pos + 1, line_buffer + 1, m);
        prog.used = uint16_t(used + m - old);
        return;
    }
    if (m == 4) return;
    // The used size is the offset of the last byte, so used - pos counts from pos + 1 through the
    // end marker. Inserting m = 6 into an empty program moves 3 bytes from 1 to 7, and used goes
    // from 3 to 9.
    std::memmove(p + pos + 1 + m, p + pos + 1, used - pos);
    std::memcpy(p + pos + 1, line_buffer + 1, m);
    prog.used = uint16_t(used + m);
}

void check_program() {
    const uint8_t* p = program_bytes();
    const uint32_t used = g_blocks.block[kProgramBlock].used;
    uint32_t pos = 0, previous = 0;
    for (;;) {
        // A length that leads past the end of the program drops that line too.
        if (pos + 3 > used) cut_program(previous);
        if (p[pos] != kCarriageReturn) cut_program(pos);
        uint16_t n = get16(p + pos + 1);
        if (is_end_marker(n)) {
            if (pos + 3 != used) cut_program(pos);
            return;
        }
        uint8_t len = p[pos + 3];
        if (len == 0) cut_program(pos);
        previous = pos;
        pos += len;
    }
}

uint16_t find_line(uint16_t number) {
    const uint8_t* p = program_bytes();
    uint32_t pos = 0;
    for (;;) {
        uint16_t n = get16(p + pos + 1);
        uint8_t len = p[pos + 3];
        if (n >= number || len == 0) return uint16_t(pos);
        pos += len;
    }
}

uint16_t line_number_at(uint16_t offset) { return get16(program_bytes() + offset + 1); }

}  // namespace program
