// ON ERROR frames, the error trap, ON ERROR OFF and RESUME.
#include "core/on_error.hpp"

#include "core/control_stack.hpp"
#include "core/execution.hpp"
#include "editions/edition.hpp"
#include "program/text_scan.hpp"
#include "program/tokens.hpp"
#include "statements/procedures.hpp"

namespace core {
namespace {

namespace tok = program::tokens;
using platform::get16;
using platform::put16;

// The edition decides the error: without has_screen_disable it is interpreter error K; otherwise
// it depends on whether a program is running.
[[noreturn]] void no_on_error() {
    if (!editions::current().has_screen_disable) raise_error(kErrInterpreter, 'K');
    raise_error(is_running() ? kErrNoOnError : kErrSilent);
}

// Depths are compared to see whose frame is on top. d == h means the active handler's own frame
// is, so it is popped and the depth saved at its offset 9 becomes active again.
int on_error_off(uint16_t p) {
    uint16_t d = stack_depth(), h = g_error.on_error_depth;
    if (h != 0 && d == h) {
        const uint8_t* f = stack_at(g_stack_top);
        g_error.on_error_depth = get16(f + 9);
        stack_pop(kOnErrorFrameSize);
        return p;
    }
    if (is_running() && d < h) raise_error(kErrInterpreter, 'K');
    if (h != 0) {
        // Cuts away the handler's frame and everything pushed since. With the depth at 0,
        // error_is_trapped sends the error raised next to the report.
        g_stack_top = uint16_t(offset_of_depth(h) + kOnErrorFrameSize);
        g_error.on_error_depth = 0;
    }
    no_on_error();
}

int statement_resume(uint16_t p) {
    // Ends the handler, so the next error can be trapped again. A plain RESUME does only this and
    // goes on after itself.
    g_error.in_handler = 0;
    uint8_t b = g_text[p];
    if (b == tok::kThis || b == tok::kNext) {
        // trap_error zeroes text_block when it has cut frames, since the failed statement's loop
        // or procedure is then gone. The flag is set again because the handler has not been left.
        if (g_error.text_block == 0) {
            g_error.in_handler = 1;
            raise_error(kErrCantCont);
        }
        set_text_block(g_error.text_block);
        g_exec.line = g_error.current_line;
        g_exec.statement_counter = g_error.statement_counter;
        g_exec.statement_offset = g_error.statement_offset;
        if (b == tok::kThis) return kJumped;
        // Step over the failed statement.
        return program::end_of_statement(g_text, uint16_t(g_exec.line + g_exec.statement_offset));
    }
    if (b == 0x03) return goto_line(get16(g_text + p + 1));
    return p;
}

}  // namespace

bool error_is_trapped(const BasicError& e) {
    return e.number != kErrInterpreter && !g_error.in_handler && e.number != kErrCantCont &&
           g_error.on_error_depth != 0;
}

// Walks from the top frame towards the handler's frame, which lies at the higher offset, and
// leaves that frame in place so that it can catch further errors.
int trap_error() {
    // Set before unwinding, so an error raised on the way is reported and does not enter the trap
    // again.
    g_error.in_handler = 1;
    const uint16_t target = offset_of_depth(g_error.on_error_depth);
    uint16_t at = g_stack_top;
    bool stepped = false;
    while (at < target) {
        uint8_t tag = *stack_at(at);
        stepped = true;
        if (statements::is_local_marker(tag)) {
            // restore_locals works on the top of the stack, so the frames already passed are
            // dropped first; the walk goes on from wherever it leaves the top.
            g_stack_top = at;
            statements::restore_locals();
            at = g_stack_top;
            continue;
        }
        at = uint16_t(at + frame_size_at(at));
    }
    if (stepped) g_error.text_block = 0;
    if (at != target) raise_error(kErrInterpreter, 'M');
    const uint8_t* f = stack_at(target);
    if (f[0] != kTagOnError) raise_error(kErrInterpreter, 'L');
    g_stack_top = target;
    return restore_saved_point(f);
}

void leave_handler_scope_slow() {
    g_error.on_error_depth = get16(stack_at(g_stack_top) + 9);
    stack_pop(kOnErrorFrameSize);
    if (g_error.in_handler) {
        // The outer depth is already back and the flag is cleared first, so an outer handler can
        // trap this error.
        g_error.in_handler = 0;
        raise_error(kErrTooBig);
    }
}

int statement_on_error(uint16_t p) {
    // p is just after ERROR.
    if (g_text[p] == tok::kOff) return on_error_off(uint16_t(p + 1));
    if (g_stack_top <= kMarginOnError) extend_control_stack();
    uint16_t d = stack_depth(), h = g_error.on_error_depth;
    // A deeper stack gets a new frame that remembers the previous handler's depth; at equal depth
    // the frame is rewritten in place, so repeating ON ERROR does not grow the stack.
    if (h == 0 || d > h) {
        uint8_t* f = stack_push(kOnErrorFrameSize, kMarginOnError);
        f[0] = kTagOnError;
        write_saved_point(f, p);
        put16(f + 9, h);
        g_error.on_error_depth = stack_depth();
    } else if (d == h) {
        write_saved_point(stack_at(g_stack_top), p);
    } else {
        raise_error(kErrInterpreter, 'K');
    }
    // The rest of the line is the handler's text. It is skipped now and runs when trap_error
    // returns to the saved point.
    return program::end_of_line(g_text, p);
}

void install_on_error() { install_statement(tok::kResume, statement_resume); }

}  // namespace core
