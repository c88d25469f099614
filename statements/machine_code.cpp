// CALL and USR: the parameter block, the registers, the real accumulator in
// emulated memory, and what a routine that does not come back is reported as.
#include "statements/machine_code.hpp"

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "platform/cpu.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"
#include "values/variables.hpp"

namespace statements {
namespace {

namespace cpu = platform::cpu;
namespace tok = program::tokens;
using core::raise_error;
using values::ValueType;

constexpr uint8_t kCodeComma = 0x3C;
constexpr uint16_t kParameterCount = 4;  // DS:BP
constexpr uint8_t kCtrlC = 3;            // what Ctrl-Break queues

// The type-ahead's write index when the running routine was entered.
uint8_t g_keys_before = 0;

// Far-calls a routine; Escape, or a Ctrl-Break since it was entered, stops it.
void run_routine(uint32_t address, const cpu::Registers& r) {
    g_keys_before = core::g_typeahead.write;
    cpu::far_call(platform::SegOff::from_workspace(address), r);
}

// Between slices of machine code: Escape as between statements, and
// Ctrl-Break (which the statement loop leaves in the type-ahead) as Escape.
void between_slices() {
    core::check_escape_if_pressed();
    for (uint8_t i = g_keys_before; i != core::g_typeahead.write; ++i) {
        if (core::g_typeahead.ring[i] != kCtrlC) continue;
        core::typeahead_clear();
        raise_error(core::kErrEscape);
    }
}

// The low 16 bits of the resident integer A% (k = 0) .. Z%.
uint16_t resident(char name) {
    return platform::get16(core::block_ptr(core::kVariablesBlock, core::resident_value(name - 'A')));
}

cpu::Registers resident_registers() {
    cpu::Registers r;
    r.ax = resident('A');
    r.bx = resident('B');
    r.cx = resident('C');
    r.dx = resident('D');
    r.di = resident('X');
    r.si = resident('Y');
    r.es = core::block_base(core::kVariablesBlock);
    return r;
}

int statement_call(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const uint32_t address = uint32_t(values::evaluate_int32(p));
    // Every variable is located before the block is written: the line being
    // run may be the line buffer itself.
    struct Entry {
        uint8_t type;
        uint16_t paragraph, offset;
    };
    Entry entries[255];
    int n = 0;
    while (*p == kCodeComma) {
        ++p;
        const values::Location at = values::resolve_reference(p);
        if (at.is_scalar()) *at.type() |= values::kTypeAssigned;
        if (n == 255) raise_error(core::kErrSyntax);
        entries[n++] = Entry{uint8_t(*at.type() & 0x7F), core::block_base(at.block), at.offset};
    }
    const uint16_t end = uint16_t(p - core::g_text);
    uint8_t* block = core::line_buffer();
    platform::put16(block + 0, uint16_t(address));
    platform::put16(block + 2, uint16_t(address >> 16));
    block[4] = uint8_t(n);
    for (int k = 0; k < n; ++k) {
        block[5 + 5 * k] = entries[k].type;
        platform::put16(block + 6 + 5 * k, entries[k].paragraph);
        platform::put16(block + 8 + 5 * k, entries[k].offset);
    }
    // The line buffer holds the block now: an immediate line ends here.
    core::g_run_flags |= core::kRunLineBufferOverwritten;
    cpu::Registers r = resident_registers();
    r.ds = core::kLineBufferSegment;
    r.bp = kParameterCount;
    run_routine(address, r);
    return end;
}

// USR's argument: one operand (the tokenizer has bracketed it).
ValueType function_usr(const uint8_t*& p, ValueType) {
    const ValueType t = values::evaluate_operand(p, values::kTypeInteger);
    if (t != values::kTypeInteger && t != values::kTypeReal) raise_error(core::kErrSyntax);
    const uint32_t address = uint32_t(values::result_as_integer(t));
    const platform::Linear accumulator = platform::SegOff{kUsrAccumulatorSegment, 0}.linear();
    for (uint32_t i = 0; i < 8; ++i) platform::wr8(platform::Linear{accumulator.value + i}, 0);
    cpu::Registers r = resident_registers();
    r.cx = r.dx = uint16_t(address);
    r.ds = kUsrAccumulatorSegment;
    run_routine(address, r);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | platform::rd8(platform::Linear{accumulator.value + uint32_t(i)});
    return values::deliver_real(values::Real{bits});
}

// ---- what the processor asks of the interpreter

// A key for the routine. Escape is a key like any other to a routine that
// reads keys; Ctrl-Break stops it.
int read_key(bool wait) {
    int k = -1;
    if (wait) {
        k = core::wait_key();
    } else {
        core::poll_keyboard();
        if (!core::typeahead_empty()) k = core::typeahead_get();
    }
    if (k == kCtrlC) {
        core::typeahead_clear();
        raise_error(core::kErrEscape);
    }
    return k;
}

int peek_key() {
    core::poll_keyboard();
    return core::typeahead_empty() ? -1 : core::g_typeahead.ring[core::g_typeahead.read];
}

// A routine that did not come back. Sub-codes of error 8: U an instruction
// the processor does not have, T halted with interrupts disabled, W a jump
// into memory that holds no code, Q a request to end the program, Y the
// instruction limit (set only by tests and the fuzzer) run out.
[[noreturn]] void failed(cpu::Outcome outcome) {
    switch (outcome) {
        case cpu::Outcome::kHalted: raise_error(core::kErrInterpreter, 'T');
        case cpu::Outcome::kNowhere: raise_error(core::kErrInterpreter, 'W');
        case cpu::Outcome::kDivideOverflow: raise_error(core::kErrDivisionByZero);
        case cpu::Outcome::kTerminated: raise_error(core::kErrInterpreter, 'Q');
        case cpu::Outcome::kLimit: raise_error(core::kErrInterpreter, 'Y');
        default: raise_error(core::kErrInterpreter, 'U');
    }
}

}  // namespace

void install_machine_code() {
    cpu::Hooks hooks;
    hooks.between_slices = between_slices;
    hooks.read_key = read_key;
    hooks.peek_key = peek_key;
    hooks.failed = failed;
    cpu::set_hooks(hooks);
    cpu::set_stack(kMachineStackSegment, kMachineStackTop);
    cpu::reset();
    core::install_statement(tok::kCall, statement_call);
    values::install_numeric_function(tok::kUsr, function_usr);
}

}  // namespace statements
