// Execution state and the statement loop: the execution point, the run flags,
// the token dispatch table and run_statements.
//
// A statement handler is called with the text position just after its token
// (or at the first code of a statement without one) and returns the position
// just after its statement (at a 0x4A or at the line's 13). A handler that
// moves the execution point elsewhere sets g_exec.line and
// g_exec.statement_offset itself and returns kJumped: the loop then starts the
// statement at that point without counting or checking the one it left.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/workspace.hpp"
#include "platform/memory.hpp"
#include "program/program_store.hpp"

namespace core {

struct ExecState {
    uint16_t text_block;         // paragraph: program block, or the line buffer
    uint16_t line;               // offset of the 13 that precedes the current line
    uint8_t statement_offset;    // from `line`; the first statement is at 4
    uint8_t statement_counter;   // bit 7 running; bits 0-6 statements completed
    uint16_t position;           // text position saved for CONT and RESUME
    uint16_t trace_limit;
};
extern ExecState g_exec;
extern uint8_t* g_text;  // base of the current text block (never moves)

constexpr uint8_t kRunning = 0x80;

// Run flags byte.
enum RunFlags : uint8_t {
    kRunKeyPressed = 1,
    kRunTrace = 2,
    kRunTracePrinter = 4,
    kRunTraceStep = 8,
    kRunLineBufferOverwritten = 16,
};
// Atomic because a host's tick (another thread) may set the key-pressed bit
// to make the loop poll; relaxed loads cost what plain ones do.
extern std::atomic<uint8_t> g_run_flags;

// The immediate line buffer lives in the interpreter's own data area.
constexpr uint16_t kLineBufferSegment = kInterpreterDataSegment;
inline uint8_t* line_buffer() { return platform::block_ptr(kLineBufferSegment); }

inline bool is_running() { return g_exec.statement_counter & kRunning; }
uint16_t current_line_number();
inline void set_text_block(uint16_t paragraph) {
    g_exec.text_block = paragraph;
    g_text = platform::block_ptr(paragraph);
}

// Statement handlers; kJumped means "start at g_exec.line + statement_offset",
// kFunctionReturn ends the nested run of a function's body.
using StatementHandler = int (*)(uint16_t position);
constexpr int kJumped = -1;
constexpr int kFunctionReturn = -2;

// One entry per token 0x6F..0xFF, then the "=" entry.
constexpr int kDispatchFirst = 0x6F;
constexpr int kEqualsEntry = 0x100;
extern StatementHandler g_dispatch[kEqualsEntry + 1];
// Handler of statements that begin with a variable or a bracketed LET target,
// and of the indirect assignments !, ? and $ (given the position of the code);
// and the handlers of statements that begin with each variable code
// (0x10..0x2C), which may be quicker ones for that kind of target.
extern StatementHandler g_let_handler;
constexpr int kFirstVariableCode = 0x10, kLastVariableCode = 0x2C;
extern StatementHandler g_variable_let[kLastVariableCode - kFirstVariableCode + 1];
extern StatementHandler g_indirect_handler;

void install_statement(int token, StatementHandler handler);

// The handler the statement loop calls for the statement at p whose first
// code is b, called; kNotAStatement, with nothing done, for 13, ":" and the
// codes below the variables, which the loop deals with itself.
constexpr int kNotAStatement = -5;
inline int dispatch_statement(uint8_t b, uint16_t p) {
    constexpr uint8_t kCodePling = 0x31, kCodeDollar = 0x34, kCodeColon = 0x4A, kCodeEquals = 0x4D,
                      kCodeQuery = 0x4F;
    if (b >= kDispatchFirst) return g_dispatch[b](uint16_t(p + 1));
    // the commonest statement without a keyword
    if (b >= kFirstVariableCode && b <= kLastVariableCode) return g_variable_let[b - kFirstVariableCode](p);
    if (b == kCodePling || b == kCodeQuery || b == kCodeDollar) return g_indirect_handler(p);
    if (b == kCodeEquals) return g_dispatch[kEqualsEntry](uint16_t(p + 1));
    if (b >= kFirstVariableCode && b != kCodeColon) return g_let_handler(p);
    return kNotAStatement;
}

// Runs statements until control goes back to the immediate loop
// (ReturnToPrompt), an error is raised, or a function's result statement ends
// a nested run. `resume` is kJumped to start at the execution point, or a text
// position to go on from as after a completed statement, or what a line's
// list gave back when the statement at the execution point is to run as it
// is (lines::kRunHere, lines::kNoList).
void run_statements(int resume = kJumped);

// Thrown by END, STOP-free ends of a run and the end of an immediate line: the
// immediate loop catches it and prompts again.
struct ReturnToPrompt {};
[[noreturn]] void enter_immediate_loop();

// Where a statement that jumps back (NEXT, UNTIL, RETURN) goes on from
// `position` in the current line: when that is the end of the line of a
// running program, nothing is traced and no key is waiting, the next line is
// started at once, as the statement loop would start it, and kJumped is
// returned; otherwise the position, for the loop to go on from.
inline int continue_at(uint16_t position) {
    const uint16_t next = uint16_t(g_exec.line + g_text[g_exec.line + 3]);
    if (position != next || !(g_exec.statement_counter & kRunning) ||
        (g_run_flags.load(std::memory_order_relaxed) &
         (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten)) ||
        g_text[next + 2] == 0xFF)  // the end marker: the run ends there
        return position;
    g_exec.line = next;
    g_exec.statement_offset = 4;
    g_exec.statement_counter = kRunning;
    return kJumped;
}

// Starts the program from its first line (RUN without a line).
void reset_execution();

// The no-action handler: "Not yet written - nothing done " and error 0.
[[noreturn]] int no_action(uint16_t position);

}  // namespace core

namespace core {

// Sets the execution point to the first statement of line n (error 7 "No
// such line" when there is none) and returns kJumped. n = 0 finds the first
// line. A jump that is the first statement of a running line searches
// forward from the current line when n lies ahead.
int find_line_and_go(uint16_t n);

// Where recent jump targets are: validated against the text generation and
// the line itself, so a hit is exactly what the search would find.
struct JumpCacheEntry {
    uint32_t generation;
    uint16_t number;
    uint16_t offset;
};
extern JumpCacheEntry g_jump_cache[256];

// goto_line: a target in the jump cache at once, any other by the search.
inline int goto_line(uint16_t n) {
    const JumpCacheEntry& cached = g_jump_cache[n & 0xFF];
    if (n == 0 || cached.number != n || cached.generation != program::g_text_generation + 1)
        return find_line_and_go(n);
    const uint16_t program_block = block_base(kProgramBlock);
    if (g_exec.text_block != program_block) set_text_block(program_block);
    g_exec.line = cached.offset;
    g_exec.statement_offset = 4;
    g_exec.statement_counter = kRunning;
    return kJumped;
}

// RUN's reset: empties the control stack, clears the ON ERROR state, the
// variables and the arrays, closes channels. Key definitions survive.
void reset_for_run();

// Installs the handlers of the statements the loop owns (RUN, END, CONT,
// TRACE, REM, DATA, STOP, REPORT, ERROR, star commands) and fills every other
// entry with the no-action handler.
void install_core_statements();

}  // namespace core
