// The statement loop: execute one statement, move to the next, next line,
// trace output; owns the execution state and the token dispatch table.
#include <cstdio>

#include "core/compiled_lines.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "platform/bios_video.hpp"
#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"
#include "platform/printer.hpp"
#include "program/program_store.hpp"
#include "screen/vdu.hpp"
#include "values/number_format.hpp"

namespace core {

ExecState g_exec;
uint8_t* g_text = platform::g_ram + uint32_t(kLineBufferSegment) * 16;
std::atomic<uint8_t> g_run_flags{0};
StatementHandler g_dispatch[kEqualsEntry + 1];
StatementHandler g_let_handler = no_action;
StatementHandler g_variable_let[kLastVariableCode - kFirstVariableCode + 1];
StatementHandler g_indirect_handler = no_action;

namespace {

constexpr uint8_t kCodeEndOfLine = 0x0D;
constexpr uint8_t kCodeColon = 0x4A;

void print_number(unsigned n) {
    char text[8];
    int len = std::snprintf(text, sizeof text, "%u", n);
    screen::print_text(text, len);
}

// Step mode: the line number at the top right until Alt is pressed.
void trace_step(uint16_t number) {
    namespace bios = platform::bios;
    uint8_t row = bios::cursor_row(), col = bios::cursor_column();
    char field[8];
    std::snprintf(field, sizeof field, "%5u", number);
    uint8_t at = uint8_t(bios::geometry().columns - 1 - 8);
    for (int i = 0; i < 5; ++i) {
        bios::set_cursor_pos(0, uint8_t(at + i));
        bios::write_char(uint8_t(field[i]));
    }
    auto alt = [] { return platform::host().alt_held(); };
    while (alt()) platform::host().pump_keys(true);
    while (!alt()) platform::host().pump_keys(true);
    for (int i = 0; i < 5; ++i) {
        bios::set_cursor_pos(0, uint8_t(at + i));
        bios::write_char(' ');
    }
    bios::set_cursor_pos(row, col);
}

void trace_line(uint16_t number) {
    if (g_run_flags & kRunTraceStep) {
        trace_step(number);
        return;
    }
    if (number >= g_exec.trace_limit) return;
    if (g_run_flags & kRunTracePrinter) {
        char text[12];
        int len = std::snprintf(text, sizeof text, "[%u] ", number);
        for (int i = 0; i < len; ++i) platform::printer::write(uint8_t(text[i]));
        return;
    }
    screen::print_char('[');
    print_number(number);
    screen::print_char(']');
}

}  // namespace

uint16_t current_line_number() { return platform::get16(g_text + g_exec.line + 1); }

void install_statement(int token, StatementHandler handler) { g_dispatch[token] = handler; }

void enter_immediate_loop() { throw ReturnToPrompt{}; }

[[noreturn]] int no_action(uint16_t) {
    screen::newline();
    screen::print_text("Not yet written - nothing done ");
    raise_error(kErrSilent);
}

void run_statements(int resume) {
    int result = resume;
    // Where the statement just done started: a statement that goes on
    // before it in its line, or in another line than its own, has gone
    // back into a loop, which goes on from that line's list.
    uint16_t started_line = g_exec.line;
    uint8_t started_offset = g_exec.statement_offset;
    if (result == lines::kRunHere || result == lines::kNoList) goto run_here;
    if (result != kJumped) goto after_statement;
    goto start_statement;
    for (;;) {
        started_line = g_exec.line;
        started_offset = g_exec.statement_offset;
        if (started_offset == 4) {
            // A line with a compiled list runs from it, as far as it goes.
            result = lines::try_line();
            if (result != lines::kNoList && result != lines::kRunHere) goto after_statement;
        }
    run_here:
        {
            // Execute one statement at line + statement offset.
            values::g_number_flags.clear();
            uint16_t p = uint16_t(g_exec.line + g_exec.statement_offset);
            g_exec.position = p;
            const uint8_t b = g_text[p];
            result = dispatch_statement(b, p);
            if (result == kNotAStatement) {
                if (b == kCodeEndOfLine) goto next_line;
                if (b == kCodeColon) {
                    ++g_exec.statement_offset;
                    goto start_statement;
                }
                raise_error(kErrInterpreter, '0');
            }
        }
    after_statement:
        if (result < 0) {
            if (result == kFunctionReturn) return;
            // A jump is a statement too: Escape stops even a loop made only of
            // jumps (10 RUN, a GOSUB that calls itself).
            check_escape_if_pressed();
            goto start_statement;
        }
        {
            ++g_exec.statement_counter;
            uint16_t p = uint16_t(result);
            if (g_text[p] == kCodeColon) ++p;
            // One load of the run flags: keys waiting, or the line buffer overwritten.
            if (g_run_flags.load(std::memory_order_relaxed) &
                (kRunKeyPressed | kRunLineBufferOverwritten)) {
                if (g_run_flags & kRunKeyPressed) {
                    g_exec.position = p;
                    check_escape();
                }
                if ((g_run_flags & kRunLineBufferOverwritten) && !is_running())
                    enter_immediate_loop();
            }
            const uint16_t line = g_exec.line;
            const int offset = p - line;
            if (offset > 255) raise_error(kErrInterpreter, '1');
            if (offset <= g_exec.statement_offset) raise_error(kErrInterpreter, '2');
            const bool back = line != started_line || g_exec.statement_offset < started_offset;
            g_exec.statement_offset = uint8_t(offset);
            // The next statement of this line, without reading the offset back.
            const uint8_t length = g_text[line + 3];
            if (offset < length) {
                if (!back) continue;
                started_line = line;
                started_offset = uint8_t(offset);
                result = lines::try_inside_line();
                if (result != lines::kRunHere) goto after_statement;
                goto run_here;
            }
            if (offset > length) raise_error(kErrInterpreter, '1');
            goto next_line;
        }
    start_statement: {
        // The next statement of this line, or the next line.
        uint8_t length = g_text[g_exec.line + 3];
        if (g_exec.statement_offset < length) continue;
        if (g_exec.statement_offset > length) raise_error(kErrInterpreter, '1');
    }
    next_line:
        g_exec.statement_counter &= kRunning;
        if (!is_running()) {
            g_run_flags &= uint8_t(~kRunLineBufferOverwritten);
            enter_immediate_loop();
        }
        {
            const uint16_t line = uint16_t(g_exec.line + g_text[g_exec.line + 3]);
            g_exec.line = line;
            const uint16_t number = platform::get16(g_text + line + 1);
            if (program::is_end_marker(number)) {
                g_run_flags &= uint8_t(~kRunLineBufferOverwritten);
                enter_immediate_loop();
            }
            if (g_run_flags & kRunTrace) trace_line(number);
        }
        g_exec.statement_offset = 4;
    }
}

}  // namespace core
