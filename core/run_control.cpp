// The statements of the loop itself: RUN, END, CONT, TRACE, REM, DATA, and the
// error statements STOP, REPORT and ERROR; goto_line.
#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/star_commands.hpp"
#include "files/channels.hpp"
#include "platform/bios_video.hpp"
#include "program/program_store.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "statements/print_input.hpp"
#include "statements/data_read.hpp"
#include "values/evaluator.hpp"
#include "values/variables.hpp"

namespace core {
namespace {

using platform::get16;
namespace tok = program::tokens;

// Followed by the line number in two bytes, so a reference takes three bytes in all.
constexpr uint8_t kCodeLineNumber = 0x03;
constexpr uint8_t kCodeOption = 0x30;

bool at_statement_end(uint16_t p) { return g_text[p] == 0x4A || g_text[p] == 0x0D; }

// REM, DATA: the rest of the line is not executed.
int skip_line(uint16_t p) {
    while (g_text[p] != 0x0D) ++p;
    // Left on the 0x0D, not after it: run_statements compares the position with the line's length
    // byte and raises an interpreter error when it lies beyond. Colons on the way are passed over,
    // so nothing after REM or DATA on the line runs.
    return p;
}

int statement_end(uint16_t) {
    // If left set, the flag would end the next immediate line after its first statement.
    // enter_immediate_loop throws, so no result is needed.
    g_run_flags &= uint8_t(~kRunLineBufferOverwritten);
    enter_immediate_loop();
}

int statement_run(uint16_t p) {
    const bool immediate = !is_running();
    // A target counts only at the prompt; RUN inside a program starts from the first line whatever
    // follows it.
    const bool has_target = immediate && !at_statement_end(p);
    uint16_t target = 0;
    if (has_target) {
        if (g_text[p] == kCodeLineNumber) {
            target = get16(g_text + p + 1);
        } else {
            g_exec.position = p;
            // Evaluated before reset_for_run, which clears the variables the expression may use.
            // Only the low 16 bits count: 65636 becomes 100.
            target = uint16_t(values::evaluate_integer(p));
        }
    }
    reset_for_run();
    g_exec.statement_counter = kRunning;
    set_text_block(block_base(kProgramBlock));
    if (has_target) {
        // The old offset may belong to the immediate line, and find_line_and_go can start its
        // search from it.
        g_exec.line = 0;
        return goto_line(target);
    }
    if (program::is_end_marker(get16(g_text + 1))) enter_immediate_loop();
    g_exec.line = 0;
    // Statements start at offset 4, after the 0x0D, the two-byte line number and the length byte.
    g_exec.statement_offset = 4;
    return kJumped;
}

int statement_cont(uint16_t) {
    if (g_error.text_block != block_base(kProgramBlock)) raise_error(kErrCantCont);
    set_text_block(g_error.text_block);
    g_exec.statement_counter = g_error.statement_counter;
    g_exec.line = g_error.current_line;
    // The saved offset must still be the start of a line. If it is not, the counter just restored
    // is set back to 0, so the error is raised in immediate mode.
    if (g_text[g_exec.line] != 0x0D) {
        g_exec.statement_counter = 0;
        raise_error(kErrCantCont);
    }
    g_exec.statement_offset = g_error.statement_offset;
    // A text position and not kJumped, so run_statements treats it as the end of a finished
    // statement and steps over a colon there.
    return g_error.text_position;
}

int statement_trace(uint16_t p) {
    // Turns the old trace modes off but keeps a waiting key, which may be an Escape.
    g_run_flags &= kRunKeyPressed;
    uint8_t b = g_text[p];
    if (b == tok::kOff) return p + 1;
    if (b == tok::kOn) {
        g_exec.trace_limit = 65535;
        ++p;
    } else if (b == kCodeLineNumber) {
        // Exclusive: trace_line prints numbers below the limit, so TRACE 1000 shows 999 but not
        // 1000. Step mode is tested first there and ignores both the limit and the printer option.
        g_exec.trace_limit = get16(g_text + p + 1);
        p = uint16_t(p + 3);
    } else {
        raise_error(kErrSyntax);
    }
    g_run_flags |= kRunTrace;
    // The options are taken in this order only: P, then S, either of which may be absent.
    if (g_text[p] == kCodeOption && g_text[p + 1] == 'P') {
        g_run_flags |= kRunTracePrinter;
        p = uint16_t(p + 2);
    }
    if (g_text[p] == kCodeOption && g_text[p + 1] == 'S') {
        g_run_flags |= kRunTraceStep;
        p = uint16_t(p + 2);
    }
    return p;
}

int statement_stop(uint16_t p) {
    g_exec.position = p;
    raise_error(kErrStop);
}

// REPORT goes out through the console, bypassing the VDU driver.
int statement_report(uint16_t p) {
    for (const char* c = g_error.report; *c; ++c) platform::bios::teletype(uint8_t(*c));
    return p;
}

int statement_error(uint16_t p) {
    int32_t n = values::evaluate_integer(p);
    g_exec.position = p;
    raise_error(n);  // ERR keeps the low 8 bits; the message follows the whole number
}

}  // namespace

JumpCacheEntry g_jump_cache[256];

int find_line_and_go(uint16_t n) {
    const uint8_t* prog = block_ptr(kProgramBlock);
    JumpCacheEntry& cached = g_jump_cache[n & 0xFF];
    uint32_t pos = 0;
    if (is_running() && (g_exec.statement_counter & 0x7F) == 0 &&
        g_exec.text_block == block_base(kProgramBlock) && n > current_line_number())
        pos = g_exec.line;
    for (;;) {
        uint16_t number = get16(prog + pos + 1);
        if (number == n) break;
        if (n == 0 && pos == 0 && !program::is_end_marker(number)) break;
        // A length of 0 would never advance, so it ends the search as well.
        if (number > n || program::is_end_marker(number) || prog[pos + 3] == 0)
            raise_error(kErrNoSuchLine);
        pos += prog[pos + 3];
    }
    // Generation 0 never matches: +1 keeps a zeroed entry invalid.
    cached = JumpCacheEntry{program::g_text_generation + 1, n, uint16_t(pos)};
    // The execution point changes only once the line is found, so a failed jump leaves it at the
    // statement that asked.
    set_text_block(block_base(kProgramBlock));
    g_exec.line = uint16_t(pos);
    g_exec.statement_offset = 4;
    g_exec.statement_counter = kRunning;
    return kJumped;
}

void reset_for_run() {
    program::text_changed();
    stack_clear();
    // Goes with stack_clear: a depth kept from before would point at a frame that no longer
    // exists.
    g_error.on_error_depth = 0;
    g_error.in_handler = 0;
    values::clear_variables();
    statements::reset_print_input();
    statements::reset_read_position();
    files::close_all_channels();
}

void install_core_statements() {
    // Fills the whole range first, so this must run before any other module installs its
    // statements, or their entries would be overwritten.
    for (int t = kDispatchFirst; t <= kEqualsEntry; ++t) g_dispatch[t] = no_action;
    install_statement(tok::kStar, statement_star);
    install_statement(tok::kRem, skip_line);
    install_statement(tok::kData, skip_line);
    install_statement(tok::kReport, statement_report);
    install_statement(tok::kStop, statement_stop);
    install_statement(tok::kError, statement_error);
    install_statement(tok::kRun, statement_run);
    install_statement(tok::kEnd, statement_end);
    install_statement(tok::kTrace, statement_trace);
    install_statement(tok::kCont, statement_cont);
    // The infix keywords share CONT's entry; they never start a statement.
    for (int t = tok::kMod; t <= tok::kOr; ++t) install_statement(t, statement_cont);
}

}  // namespace core
