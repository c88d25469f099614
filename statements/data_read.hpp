// DATA, READ and RESTORE: the read position and the statements that use it.
//
// DATA lines are never executed (the statement loop skips them) and their
// text is stored as typed; READ parses an item when it reads it. Only a line
// whose first statement is DATA is read.
#pragma once

#include <cstdint>

#include "core/execution.hpp"

namespace statements {

// Where the next READ goes on. `line` is the offset in the program block of
// the 13 that precedes a line (0: the start of the program); `offset` is the
// offset within that line of the code before the next item (the DATA token
// or the "," after the previous item), or 0 when no DATA line is selected
// yet: the next READ then looks for one from `line` on. Both are raw offsets,
// not adjusted when the program is edited; READ checks them before use.
struct ReadPosition {
    uint16_t line = 0;
    uint8_t offset = 0;
};
extern ReadPosition g_read_position;

// RUN and a RESTORE without a line: back to the start of the program.
void reset_read_position();

// READ (token 0x86) and RESTORE (0x98).
void install_data_read();

// The channel forms READ# and READ LINE belong to the file channels, which
// install their handler here (until then they are not yet written).
void set_read_channel_handler(core::StatementHandler handler);

}  // namespace statements
