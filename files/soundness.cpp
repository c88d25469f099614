// Checks on loaded program text, variable records and block tables.
#include "files/soundness.hpp"

#include <initializer_list>

#include "platform/memory.hpp"
#include "program/program_store.hpp"

namespace files {

// Walks the chain by the length bytes. The shortest program that passes is a 13 and the two marker
// bytes, with used = 3.
bool sound_program(const uint8_t* program, uint16_t used) {
    uint32_t at = 0;
    for (;;) {
        if (at + 3 > used || program[at] != 13) return false;
        if (program::is_end_marker(platform::get16(program + at + 1))) return at + 3 == used;
        uint8_t length = program[at + 3];
        // The 13, the line number and the length byte take 4 bytes themselves, and a length of 0
        // would keep the walk on the same line for ever.
        if (length < 4) return false;
        at += length;
    }
}

bool sound_variables(const uint8_t* variables, uint16_t used) {
    uint32_t at = core::kFirstFreeRecord;
    while (at < used && variables[at] != 0) {
        uint8_t length = variables[at];
        uint8_t name = variables[at + 1];  // name length + 1: field 1 + this = the type byte
        // The type byte, at offset 1 + name, must lie inside the record: name = 3 needs a length
        // of at least 5. The next length byte must lie below used, because the loop reads it next.
        if (name < 1 || 1u + name >= length || at + length >= used) return false;
        at += length;
    }
    return at < used;
}

bool sound_block_table(const core::BlockTable& t, uint16_t stack_top) {
    using namespace core;
    if (t.block[kProgramBlock].base != 0) return false;
    for (int d : {int(kVariablesBlock), int(kFirstArrayBlock), int(kKeyStringBlock),
                  int(kStringHeapBlock), int(kReservedBlock), int(kControlStackBlock)})
        if (t.block[d].base == 0) return false;
    int last = kProgramBlock;
    for (int d = kVariablesBlock; d <= kControlStackBlock; ++d) {
        const BlockDescriptor& b = t.block[d];
        if (b.base == 0) {
            if (b.used != 0) return false;
            continue;
        }
        const BlockDescriptor& below = t.block[last];
        if (b.base < below.base) return false;
        // The program block also holds its end marker's length byte.
        uint32_t needed = uint32_t(below.used) + (last == kProgramBlock ? 1 : 0);
        // Bases count 16-byte paragraphs. A program with 16 used bytes needs 17, so the next block
        // must start at least 2 paragraphs higher. The order check above keeps the difference from
        // going negative.
        if (needed > uint32_t(b.base - below.base) * 16) return false;
        last = d;
    }
    // An image holds just the used bytes of the stack, so a higher top would point at bytes that
    // were not loaded.
    return stack_top <= t.block[kControlStackBlock].used;
}

}  // namespace files
