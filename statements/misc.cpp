// TIME, DATE and EXEC; owns the EXEC slots and their return points.
#include "statements/misc.hpp"

#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "platform/clock.hpp"
#include "program/program_store.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"

namespace statements {
namespace {

namespace tok = program::tokens;
namespace clock = platform::clock;
using core::g_exec;
using core::raise_error;
using values::ValueType;

constexpr uint8_t kCodeEquals = 0x4D;
constexpr uint8_t kCodeColon = 0x4A;
// The copy's first line must keep its length in a byte: statements, ":",
// the marker and the 13.
constexpr int kLongestExecLine = 253;

// ---- TIME and DATE

int32_t time_value() {
    clock::Time t = clock::get_time();
    return ((int32_t(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

int32_t date_value() {
    clock::Date d = clock::get_date();
    return int32_t(d.year) * 65536 + d.month * 256 + d.day;
}

ValueType function_time(const uint8_t*&, ValueType wanted) {
    return values::deliver_integer(time_value(), wanted);
}

ValueType function_date(const uint8_t*&, ValueType wanted) {
    return values::deliver_integer(date_value(), wanted);
}

// "=" and the value after TIME or DATE at a statement start.
int32_t assigned_value(const uint8_t*& p) {
    if (*p != kCodeEquals) raise_error(core::kErrSyntax);
    ++p;
    return values::evaluate_int32(p);
}

// TIME = v: split with MOD and DIV as the evaluator does (a negative v gives
// negative parts, which the clock refuses); each part is a byte to DOS.
int statement_time(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    int32_t v = assigned_value(p);
    int32_t hundredths = v % 100;
    int32_t w = v / 100;
    int32_t seconds = w % 60;
    w /= 60;
    int32_t minutes = w % 60;
    int32_t hours = (w / 60) % 24;
    clock::Time t{uint8_t(hours), uint8_t(minutes), uint8_t(seconds), uint8_t(hundredths)};
    if (!clock::set_time(t)) raise_error(core::kErrInterpreter, 'G');
    return int(p - core::g_text);
}

// DATE = v: year in the high 16 bits, month in bits 15-8, day in bits 7-0.
int statement_date(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    uint32_t v = uint32_t(assigned_value(p));
    if (!clock::set_date(uint16_t(v >> 16), uint8_t(v >> 8), uint8_t(v)))
        raise_error(core::kErrBadDate);
    return int(p - core::g_text);
}

// ---- EXEC

// Where a copy goes back to when its marker is reached.
struct ExecReturn {
    uint16_t text_block;
    uint16_t line;
    uint8_t statement_offset;
    uint8_t statement_counter;
    uint16_t position;      // just after the EXEC statement's string
    int from_slot;          // the slot EXEC ran in, or -1
    uint32_t from_serial;   // that slot's serial then
};

struct ExecSlots {
    ExecReturn back[kExecSlots];
    uint32_t serial[kExecSlots];  // counts the copies written into each slot
    int next;
};
ExecSlots g_slots;

uint16_t slot_segment(int slot) { return uint16_t(kExecFirstSegment + slot * kExecSlotParagraphs); }

int slot_of(uint16_t text_block) {
    int k = text_block - kExecFirstSegment;
    if (k < 0 || k % kExecSlotParagraphs != 0 || k / kExecSlotParagraphs >= kExecSlots) return -1;
    return k / kExecSlotParagraphs;
}

// The number of the program line that holds the outermost running EXEC, or
// -1 when the copies do not lead back to a program line.
int32_t base_program_line() {
    uint16_t block = g_exec.text_block, line = g_exec.line;
    for (int depth = 0; depth <= kExecSlots; ++depth) {
        int slot = slot_of(block);
        if (slot < 0) break;
        block = g_slots.back[slot].text_block;
        line = g_slots.back[slot].line;
    }
    if (block != core::block_base(core::kProgramBlock)) return -1;
    return platform::get16(core::block_ptr(core::kProgramBlock, line) + 1);
}

// After a line was stored before the running line (number `number`, still
// there): the execution point moved with it, `after` its position past EXEC.
void follow_running_line(uint16_t number, int after) {
    const uint8_t* prog = core::block_ptr(core::kProgramBlock);
    uint32_t line = 0;
    while (!program::is_end_marker(platform::get16(prog + line + 1)) && prog[line + 3] &&
           platform::get16(prog + line + 1) != number)
        line += prog[line + 3];
    if (platform::get16(prog + line + 1) != number) return;
    const uint16_t moved = uint16_t(line - g_exec.line);
    g_exec.line = uint16_t(line);
    g_exec.position = uint16_t(after + moved);
}

// A numbered line: stored as if typed. The program may have moved under the
// running line (a number at or before it), and an immediate line has been
// overwritten: both stop silently.
int exec_stored_line(int after) {
    const uint8_t* lb = core::line_buffer();
    const bool running = core::is_running();
    const int32_t base = running ? base_program_line() : -1;
    const uint16_t number = platform::get16(lb + 1);
    program::store_line(lb);
    if (!running) raise_error(core::kErrSilent);
    if (base < 0 || number <= base) {
        // A line stored before the running one has moved it up: the stop is
        // recorded where that line is now, so that ERL and the report give
        // its own number and CONT goes on after this EXEC. The text after
        // the stored line may have moved too, an ON ERROR handler's with it,
        // so the stop is reported, never trapped.
        if (number < base && g_exec.text_block == core::block_base(core::kProgramBlock))
            follow_running_line(uint16_t(base), after);
        core::g_error.on_error_depth = 0;
        raise_error(core::kErrSilent);
    }
    return after;
}

// A statement line: copied into the next slot and run from its first
// statement; the marker at its end comes back here.
int exec_statements(int after) {
    const uint8_t* lb = core::line_buffer();
    const int n = lb[3];
    if (n > kLongestExecLine) raise_error(core::kErrLineTooLong);

    int from = slot_of(g_exec.text_block);
    int slot = g_slots.next;
    g_slots.next = (slot + 1) % kExecSlots;
    ++g_slots.serial[slot];
    g_slots.back[slot] = ExecReturn{g_exec.text_block,
                                    g_exec.line,
                                    g_exec.statement_offset,
                                    g_exec.statement_counter,
                                    uint16_t(after),
                                    from,
                                    from >= 0 ? g_slots.serial[from] : 0};

    uint8_t* c = platform::block_ptr(slot_segment(slot));
    std::memcpy(c, lb, size_t(n));
    c[0] = 13;
    c[3] = uint8_t(n + 2);
    c[n] = kCodeColon;
    c[n + 1] = tok::kTo;
    c[n + 2] = 13;
    c[n + 3] = lb[1];
    c[n + 4] = lb[2];
    c[n + 5] = 5;
    c[n + 6] = tok::kTo;
    c[n + 7] = 13;
    c[n + 8] = 0xFF;
    c[n + 9] = 0xFF;
    c[n + 10] = 0;

    core::set_text_block(slot_segment(slot));
    g_exec.line = 0;
    g_exec.statement_offset = 4;
    g_exec.statement_counter &= core::kRunning;
    return core::kJumped;
}

int statement_exec(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    if (!values::evaluate_string(p)) raise_error(core::kErrTypeMismatch);
    const int after = int(p - core::g_text);
    const values::StringValue& s = values::current_string();
    uint8_t text[256];
    std::memcpy(text, s.chars, s.length);
    text[s.length] = 13;
    // From here on an immediate line is gone: the line buffer takes the text.
    program::tokenize_line(text);
    if (core::line_buffer()[0] != 0) return exec_stored_line(after);
    return exec_statements(after);
}

// TO at a statement start: the return marker at the end of an EXEC copy.
int statement_exec_return(uint16_t position) {
    int slot = slot_of(g_exec.text_block);
    if (slot < 0) core::no_action(position);
    const ExecReturn& r = g_slots.back[slot];
    // The copy this one was started from has been reused by later EXECs.
    if (r.from_slot >= 0 && g_slots.serial[r.from_slot] != r.from_serial)
        raise_error(core::kErrInterpreter, 'X');
    core::set_text_block(r.text_block);
    g_exec.line = r.line;
    g_exec.statement_offset = r.statement_offset;
    g_exec.statement_counter = r.statement_counter;
    // The tokenised text overwrote the line buffer: an immediate line ends
    // after this statement; a program goes on.
    core::g_run_flags |= core::kRunLineBufferOverwritten;
    return r.position;
}

}  // namespace

void install_misc() {
    clock::reset();
    g_slots = ExecSlots{};
    core::install_statement(tok::kTime, statement_time);
    core::install_statement(tok::kDate, statement_date);
    core::install_statement(tok::kExec, statement_exec);
    core::install_statement(tok::kTo, statement_exec_return);
    values::install_numeric_function(tok::kTime, function_time);
    values::install_numeric_function(tok::kDate, function_date);
}

}  // namespace statements
