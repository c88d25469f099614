// READ and RESTORE; owns the read position.
#include "statements/data_read.hpp"

#include "core/errors.hpp"
#include "core/workspace.hpp"
#include "program/program_store.hpp"
#include "program/tokens.hpp"
#include "statements/typed_items.hpp"
#include "values/evaluator.hpp"
#include "values/variables.hpp"

namespace statements {

ReadPosition g_read_position;

namespace {

namespace tok = program::tokens;
using core::raise_error;
using platform::get16;

constexpr uint8_t kCodeHash = 0x33;
constexpr uint8_t kCodeComma = 0x3C;
constexpr uint8_t kCodeColon = 0x4A;

core::StatementHandler g_read_channel = core::no_action;

const uint8_t* program_text() { return core::block_ptr(core::kProgramBlock); }
uint32_t program_used() { return core::block_used(core::kProgramBlock); }

// The line at `pos` must start with its 13 inside the program; anything else
// means the read position no longer fits the program.
void check_line_start(uint32_t pos) {
    if (pos + 3 > program_used() || program_text()[pos] != 13)
        raise_error(core::kErrInterpreter, 'L');
}

// Step 1 of READ: the first line from the data line on whose first
// statement is DATA.
void find_data_line() {
    const uint8_t* prog = program_text();
    uint32_t pos = g_read_position.line;
    for (;;) {
        check_line_start(pos);
        if (program::is_end_marker(get16(prog + pos + 1))) raise_error(core::kErrOutOfData);
        uint8_t length = prog[pos + 3];
        if (length < 4) raise_error(core::kErrInterpreter, 'L');
        if (length > 4 && prog[pos + 4] == tok::kData) {
            g_read_position.line = uint16_t(pos);
            g_read_position.offset = 4;
            return;
        }
        pos += length;
    }
}

// The selected item must start at the DATA token or at a "," of its line.
void check_item_start() {
    const ReadPosition& r = g_read_position;
    check_line_start(r.line);
    const uint8_t* line = program_text() + r.line;
    uint8_t at = r.offset;
    if (at >= line[3] || line[line[3]] != 13 || line[4] != tok::kData ||
        (at != 4 && line[at] != ','))
        raise_error(core::kErrInterpreter, 'L');
}

// One variable of READ's list: its item, then the position moves on.
void read_one(const uint8_t*& p) {
    if (g_read_position.offset == 0) find_data_line();
    values::Location at = values::resolve_reference(p);
    // A subscript may have read (through FN) or changed the program.
    if (g_read_position.offset == 0) find_data_line();
    check_item_start();
    if (at.is_scalar()) *at.type() |= values::kTypeAssigned;

    const uint8_t* line = program_text() + g_read_position.line;
    TypedItems item{line, g_read_position.offset};
    if (at.is_string()) {
        uint8_t chars[256];
        int n = item.string_item(chars);
        values::assign_string(at, chars, n);
    } else {
        bool real = (*at.type() & values::kKindMask) == values::kKindReal;
        store_number_read(at, item.number(real ? values::kTypeReal : values::kTypeInteger));
    }
    line = program_text() + g_read_position.line;
    if (line[item.at] == ',') {
        g_read_position.offset = uint8_t(item.at);
    } else {
        g_read_position.line = uint16_t(g_read_position.line + item.at);
        g_read_position.offset = 0;
    }
}

int statement_read(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    if (*p == kCodeHash || *p == tok::kLine) return g_read_channel(position);
    for (;;) {
        read_one(p);
        if (*p != kCodeComma) break;
        ++p;
    }
    return int(p - core::g_text);
}

int statement_restore(uint16_t position) {
    reset_read_position();
    uint8_t c = core::g_text[position];
    if (c == 13 || c == kCodeColon || c == tok::kElse) return position;
    uint16_t target = uint16_t(values::evaluate_integer(position));
    const uint8_t* prog = program_text();
    uint32_t pos = 0;
    for (;;) {
        check_line_start(pos);
        uint16_t number = get16(prog + pos + 1);
        if (program::is_end_marker(number)) raise_error(core::kErrBadRestore);
        if (number >= target) break;
        uint8_t length = prog[pos + 3];
        if (length == 0) raise_error(core::kErrInterpreter, 'L');
        pos += length;
    }
    g_read_position.line = uint16_t(pos);
    return position;
}

}  // namespace

void reset_read_position() { g_read_position = ReadPosition{}; }

void set_read_channel_handler(core::StatementHandler handler) { g_read_channel = handler; }

void install_data_read() {
    reset_read_position();
    core::install_statement(tok::kRead, statement_read);
    core::install_statement(tok::kRestore, statement_restore);
}

}  // namespace statements
