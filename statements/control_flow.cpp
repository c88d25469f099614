// Control flow statements and their frames on the control stack.
#include "statements/control_flow.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/on_error.hpp"
#include "core/workspace.hpp"
#include "program/program_store.hpp"
#include "program/text_scan.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"
#include "values/variables.hpp"

namespace statements {
namespace {

namespace tok = program::tokens;
using namespace core;
using platform::get16;
using platform::put16;
using values::Real;
using values::ValueType;

constexpr uint8_t kCodeLineNumber = 0x03, kCodeComma = 0x3C, kCodeSemicolon = 0x4B,
                  kCodeColon = 0x4A, kCodeOpen = 0x38, kCodeEquals = 0x4D;
constexpr uint8_t kUpward = 0x3E, kDownward = 0x3C;

uint16_t pos_of(const uint8_t* p) { return uint16_t(p - g_text); }
uint8_t* vars() { return block_ptr(kVariablesBlock); }

// A jump target: a line-number reference, or an expression's low 16 bits.
uint16_t target(const uint8_t*& p) { return values::evaluate_integer(p); }

// Used for IF, WHILE and WEND: any set bit of a real makes it true. UNTIL has a test of its own,
// so the two are not interchangeable.
bool truth(ValueType t) {
    return t == values::kTypeReal ? values::g_acc.real.bits != 0 : values::g_acc.integer != 0;
}

int statement_goto(uint16_t position) {
    // Escape is looked for at each GOTO, so a line that jumps to itself can still be stopped.
    check_escape();
    const uint8_t* p = g_text + position;
    return goto_line(target(p));
}

void push_gosub(uint16_t return_position) {
    uint8_t* f = stack_push(kGosubFrameSize, kMarginCall);
    f[0] = kTagGosub;
    write_saved_point(f, return_position);
}

int statement_gosub(uint16_t position) {
    const uint8_t* p = g_text + position;
    // The target is read first: the return position lies behind it, and an error in its expression
    // leaves no GOSUB frame on the stack.
    uint16_t n = target(p);
    push_gosub(pos_of(p));
    return goto_line(n);
}

int statement_return(uint16_t) {
    leave_handler_scope();
    if (stack_top_tag() != kTagGosub) raise_error(kErrNoGosub);
    uint16_t position = restore_saved_point(stack_at(g_stack_top));
    stack_pop(kGosubFrameSize);
    return continue_at(position);
}

// ON e GOTO/GOSUB targets [ELSE ...], ON ERROR, ON e PROC.
int statement_on(uint16_t position) {
    const uint8_t* p = g_text + position;
    if (*p == tok::kError) return statement_on_error(uint16_t(position + 1));
    uint16_t k = uint16_t(values::evaluate_int32(p));
    const uint8_t kind = *p++;
    if (kind == tok::kProc) no_action(0);
    if (kind != tok::kGoto && kind != tok::kGosub) raise_error(kErrSyntax);
    const bool in_range_index = k >= 1 && k <= 255;
    uint16_t chosen = 0;
    bool found = false;
    for (int n = 1;; ++n) {
        uint16_t line = target(p);
        if (in_range_index && n == k) {
            chosen = line;
            found = true;
            // GOTO leaves at once. GOSUB reads the rest of the list too, because the return
            // position lies behind it: in ON 2 GOSUB 100,200,300 the second target is kept and
            // RETURN goes on after 300.
            if (kind == tok::kGoto) return goto_line(chosen);
        }
        if (*p != kCodeComma && *p != kCodeSemicolon) break;
        ++p;
    }
    const bool has_else = *p == kCodeColon && p[1] == tok::kElse;
    if (found) {
        // With an ELSE part, RETURN goes to the line's end, or the ELSE statements would run after
        // the subroutine.
        push_gosub(has_else ? program::end_of_line(g_text, pos_of(p)) : pos_of(p));
        return goto_line(chosen);
    }
    if (!has_else) raise_error(kErrOnRange);
    p += 2;
    // A line number or a bracketed expression after ELSE is one more target of the same kind, GOTO
    // or GOSUB; anything else is run as statements from here.
    if (*p == kCodeLineNumber || *p == kCodeOpen) {
        uint16_t line = target(p);
        if (kind == tok::kGosub) push_gosub(program::end_of_line(g_text, pos_of(p)));
        return goto_line(line);
    }
    return pos_of(p);
}

// Continue after the keyword at offset 4 of `line`.
int continue_after_keyword(uint16_t line) {
    g_exec.line = line;
    g_exec.statement_offset = 4;
    g_exec.statement_counter = kRunning;
    return line + 5;
}

// The last code of a line before its 13 is THEN (a multi-line IF).
bool ends_with_then(uint16_t line) {
    uint16_t end = program::end_of_line(g_text, uint16_t(line + 4));
    // On an empty line, end is line + 4 and the byte before it is the line's length, which could
    // happen to equal THEN's code.
    return end > line + 4 && g_text[end - 1] == tok::kThen;
}

// The lines after the current one, looking at their first codes, for the
// ELSE or ENDIF that belongs to a multi-line IF (nesting as given).
int search_multi_line(int nesting, bool stop_at_else) {
    if (!is_running()) raise_error(kErrUnterminatedIf);
    uint16_t line = g_exec.line;
    for (;;) {
        // A line holds its number at offsets 1 and 2, its length at 3 and its codes from 4; adding
        // the length gives the next line. A length of 0 would keep the search on one line for
        // ever, so it is treated like the end marker.
        line = uint16_t(line + g_text[line + 3]);
        if (program::is_end_marker(get16(g_text + line + 1)) || g_text[line + 3] == 0)
            raise_error(kErrUnterminatedIf);
        uint8_t first = g_text[line + 4];
        // An IF counts if its line ends in THEN: a single-line IF has no ENDIF to bring the count
        // down again.
        if (first == tok::kIf && ends_with_then(line)) {
            ++nesting;
        } else if (first == tok::kElse) {
            if (stop_at_else && nesting == 0) return continue_after_keyword(line);
        } else if (first == tok::kEndif) {
            if (nesting == 0) return continue_after_keyword(line);
            --nesting;
        }
    }
}

int statement_if(uint16_t position) {
    const uint8_t* p = g_text + position;
    ValueType t = values::evaluate(p, values::kTypeInteger);
    if (t == values::kTypeNone) raise_error(kErrSyntax);
    const bool multi_line = *p == tok::kThen && p[1] == 0x0D;
    if (truth(t)) {
        // THEN may be missing. A line number right after it is a jump; otherwise the statements
        // follow on this line or, in the multi-line form, on the next one.
        if (*p == tok::kThen) {
            ++p;
            if (*p == kCodeLineNumber) return goto_line(get16(p + 1));
        }
        return pos_of(p);
    }
    if (multi_line) return search_multi_line(0, true);
    // The common IF ... THEN n with nothing after it: no ELSE to look for.
    if (p[0] == tok::kThen && p[1] == kCodeLineNumber && p[4] == 0x0D) return pos_of(p + 4);
    // Single-line IF: the ELSE of this IF, skipping nested ones.
    int nesting = 0;
    uint16_t q = pos_of(p);
    for (;;) {
        uint8_t c = g_text[q];
        if (c == 0x0D || program::ends_scan(c)) return program::end_of_line(g_text, q);
        // In IF a THEN IF b THEN x ELSE y ELSE z with a false, the inner IF makes the count 1, the
        // first ELSE takes it back to 0 and the second is the one wanted: z runs.
        if (c == tok::kIf) {
            ++nesting;
        } else if (c == tok::kElse) {
            if (nesting == 0) {
                ++q;
                if (g_text[q] == kCodeLineNumber) return goto_line(get16(g_text + q + 1));
                return q;
            }
            --nesting;
        }
        // Whole codes are stepped over, so a byte inside a line-number reference is not taken for
        // IF or ELSE.
        q = uint16_t(q + program::code_length(g_text + q));
    }
}

int statement_else(uint16_t position) {
    // ELSE is run as a statement when the true branch has ended. Away from the line's start
    // (offset 4) it belongs to a single-line IF and the rest of the line is skipped; at the start
    // it closes a multi-line branch and the search goes on to the ENDIF.
    if (g_exec.statement_offset != 4) return program::end_of_line(g_text, position);
    if (!is_running()) return position;
    // Counting from 1, the ENDIF that brings the count to 0 ends this IF.
    return search_multi_line(0, false);
}

// Nothing to undo: IF pushes no frame, and ENDIF serves as a mark for search_multi_line.
int statement_endif(uint16_t position) { return position; }

// FOR frames. Items are an operand tag and 4 or 8 value bytes.
void write_item(uint8_t* at, bool real, int32_t i, Real r) {
    at[0] = real ? kTagReal : kTagInteger;
    if (real)
        for (int k = 0; k < 8; ++k) at[1 + k] = uint8_t(r.bits >> (8 * k));
    else
        platform::put32(at + 1, uint32_t(i));
}

Real read_real(const uint8_t* p) {
    uint64_t bits;
    std::memcpy(&bits, p, 8);  // little-endian host
    return Real{bits};
}

int statement_for(uint16_t position) {
    const uint8_t* p = g_text + position;
    // Taken before resolve_reference moves p on; NEXT compares the reference with the variable it
    // names.
    const uint8_t code = p[0];
    const uint16_t ref = get16(p + 1);
    values::Location v = values::resolve_reference(p);
    if (*p != kCodeEquals) raise_error(kErrSyntax);
    ++p;
    // The variable gets its start value before the limit is read, so FOR I=1 TO I+5 runs to 6. The
    // limit is first tested in NEXT: the body runs at least once.
    values::assign_number(v, p);
    const bool real = (*v.type() & values::kKindMask) == values::kKindReal;
    if (*p != tok::kTo) raise_error(kErrSyntax);
    ++p;
    ValueType lt = values::evaluate(p, real ? values::kTypeReal : values::kTypeInteger);
    if (lt == values::kTypeNone) raise_error(kErrSyntax);
    const bool real_limit = real;
    int32_t limit_i = real ? 0 : values::result_as_integer(lt);
    Real limit_r = real ? values::result_as_real(lt) : Real{};
    const bool has_step = *p == tok::kStep;
    int32_t step_i = 1;
    Real step_r = values::integer_to_real(1);
    if (has_step) {
        ++p;
        ValueType st = values::evaluate(p, real_limit ? values::kTypeReal : values::kTypeInteger);
        if (st == values::kTypeNone) raise_error(kErrSyntax);
        if (real_limit)
            step_r = values::result_as_real(st);
        else
            step_i = values::result_as_integer(st);
    }
    return push_for_frame(code, ref, real, limit_i, limit_r, has_step, step_i, step_r, pos_of(p));
}

}  // namespace

int push_for_frame(uint8_t code, uint16_t ref, bool real, int32_t limit_i, values::Real limit_r,
                   bool has_step, int32_t step_i, values::Real step_r, uint16_t body) {
    if (!real && !has_step) {
        uint8_t* f = stack_push(kForIntegerFrameSize, kMarginFor);
        f[0] = kTagForInteger;
        f[1] = code;
        put16(f + 2, ref);
        write_item(f + 4, false, limit_i, {});
        f[9] = kUpward;
        put16(f + 10, g_exec.line);
        f[12] = g_exec.statement_offset;
        f[13] = g_exec.statement_counter;
        put16(f + 14, body);
        return body;
    }
    const int item = real ? 9 : 5;
    // Tag, size, code and reference take 5 bytes, the step and limit items 2 * item and the tail
    // 7: 22 bytes for an integer variable, 30 for a real one.
    const int size = 5 + 2 * item + 7;
    uint8_t* f = stack_push(uint16_t(size), kMarginFor);
    f[0] = kTagForGeneral;
    f[1] = uint8_t(size);
    f[2] = code;
    put16(f + 3, ref);
    write_item(f + 5, real, step_i, step_r);
    write_item(f + 5 + item, real, limit_i, limit_r);
    // Fixed once from the sign of the step. A step of 0 counts as upward, so such a loop goes on
    // while the variable is not above the limit.
    const bool negative = real ? values::real_is_negative(step_r) : step_i < 0;
    // The tail has the same order as offsets 9 to 15 of the short frame, so NEXT reads both
    // through one pointer.
    uint8_t* tail = f + 5 + 2 * item;
    tail[0] = negative ? kDownward : kUpward;
    put16(tail + 1, g_exec.line);
    tail[3] = g_exec.statement_offset;
    tail[4] = g_exec.statement_counter;
    put16(tail + 5, body);
    return body;
}

namespace {

// Whether an immediate line meets, on top (past an ON ERROR frame), the frame
// of a loop that a program left open at a STOP or an error. Loop frames keep
// no text block: going back into one from the line buffer would run the line
// buffer at the program's positions, so for an immediate line it is not its
// loop. (Frames of a program have the running flag in their saved counter.)
bool program_loop_on_top(uint8_t tag) {
    if (is_running()) return false;
    const uint8_t* f = stack_at(g_stack_top);
    if (f[0] == kTagOnError) f += kOnErrorFrameSize;
    if (f[0] != tag && !(tag == kTagForInteger && f[0] == kTagForGeneral)) return false;
    // The counter is the third byte from the end in both FOR frames, byte 6 of a REPEAT frame and
    // byte 1 of a WHILE frame; a change of layout has to be followed here.
    const uint8_t counter = f[0] == kTagForInteger ? f[kForIntegerFrameSize - 3]
                            : f[0] == kTagForGeneral ? f[f[1] - 3]
                            : f[0] == kTagRepeat     ? f[6]
                                                     : f[1];
    return counter & kRunning;
}

int statement_next(uint16_t position) {
    if (program_loop_on_top(kTagForInteger)) raise_error(kErrNoFor);
    const uint8_t* p = g_text + position;
    const bool named = p[0] == 0x10 || p[0] == 0x11;
    const int at_once = next_at_once(named, named ? get16(p + 1) : 0);
    if (at_once != kNotAtOnce) return at_once;
    for (;;) {
        leave_handler_scope();
        const uint8_t tag = stack_top_tag();
        if (tag != kTagForInteger && tag != kTagForGeneral) raise_error(kErrNoFor);
        const uint8_t* f = stack_at(g_stack_top);
        const bool compact = tag == kTagForInteger;
        const uint16_t ref = get16(f + (compact ? 2 : 3));
        if ((p[0] == 0x10 || p[0] == 0x11) && get16(p + 1) != ref) raise_error(kErrWrongFor);
        if (p[0] == 0x10 || p[0] == 0x11) p += 3;
        // The byte at the reference is the distance to the type byte; the value follows that byte.
        const uint16_t type_offset = uint16_t(ref + vars()[ref]);
        uint8_t* value = vars() + type_offset + 1;
        const bool real = (vars()[type_offset] & values::kKindMask) == values::kKindReal;
        const uint8_t* limit = compact ? f + 4 : f + 5 + (real ? 9 : 5);
        const uint8_t* tail = compact ? f + 9 : f + 5 + 2 * (real ? 9 : 5);
        bool go_on;
        if (real) {
            Real step = compact ? values::integer_to_real(1) : read_real(f + 6);
            Real x = values::real_plus(read_real(value), step);
            // Stored before the comparison, so after FOR X=1 TO 3 the variable is left at 4.
            for (int k = 0; k < 8; ++k) value[k] = uint8_t(x.bits >> (8 * k));
            int c = values::real_compare(x, read_real(limit + 1));
            go_on = tail[0] == kUpward ? c <= 0 : c >= 0;
        } else {
            int32_t step = compact ? 1 : int32_t(platform::get32(f + 6));
            int32_t x;
            // Raised before the store: adding 1 to 2147483647 gives this error and leaves the
            // variable as it was, where a wrapped sum would be negative and keep an upward loop
            // running.
            if (__builtin_add_overflow(int32_t(platform::get32(value)), step, &x))
                raise_error(kErrTooBig);
            platform::put32(value, uint32_t(x));
            int32_t lim = int32_t(platform::get32(limit + 1));
            go_on = tail[0] == kUpward ? x <= lim : x >= lim;
        }
        if (go_on) {
            // Back to the FOR: g_exec takes its line, offset and counter again, and the frame
            // stays for the next NEXT.
            g_exec.line = get16(tail + 1);
            g_exec.statement_offset = tail[3];
            g_exec.statement_counter = tail[4];
            return continue_at(get16(tail + 5));
        }
        stack_pop(compact ? kForIntegerFrameSize : f[1]);
        if (*p != kCodeComma) return pos_of(p);
        ++p;
    }
}

int statement_repeat(uint16_t position) {
    uint8_t* f = stack_push(kRepeatFrameSize, kMarginRepeat);
    f[0] = kTagRepeat;
    put16(f + 1, position);
    put16(f + 3, g_exec.line);
    f[5] = g_exec.statement_offset;
    f[6] = g_exec.statement_counter;
    return position;
}

int statement_until(uint16_t position) {
    const uint8_t* p = g_text + position;
    ValueType t = values::evaluate(p, values::kTypeInteger);
    if (t == values::kTypeNone) raise_error(kErrSyntax);
    // A real condition is tested on its high 16 bits only.
    const bool done = t == values::kTypeReal ? (values::g_acc.real.bits >> 48) != 0
                                             : values::g_acc.integer != 0;
    leave_handler_scope();
    if (stack_top_tag() != kTagRepeat || program_loop_on_top(kTagRepeat)) raise_error(kErrNoRepeat);
    const uint8_t* f = stack_at(g_stack_top);
    if (!done) {
        g_exec.line = get16(f + 3);
        g_exec.statement_offset = f[5];
        g_exec.statement_counter = f[6];
        return continue_at(get16(f + 1));
    }
    stack_pop(kRepeatFrameSize);
    return pos_of(p);
}

// WHILE false: on to the matching WEND, nesting from 1.
int skip_to_wend(uint16_t from) {
    int nesting = 1;
    uint16_t line = g_exec.line;
    uint8_t counter = g_exec.statement_counter;
    uint16_t q = from;
    // Looks for the WEND up to the end of one line and returns the position after it, or -1. Both
    // nesting and counter are changed in place, so the count carries over to later lines.
    auto scan_line = [&](uint16_t start) -> int {
        for (q = start;;) {
            uint8_t c = g_text[q];
            if (c == 0x0D || program::ends_scan(c)) return -1;
            if (c == kCodeColon) ++counter;
            if (c == tok::kWend && --nesting == 0) {
                g_exec.line = line;
                g_exec.statement_offset = uint8_t(q - line);
                g_exec.statement_counter = counter;
                return q + 1;
            }
            q = uint16_t(q + program::code_length(g_text + q));
        }
    };
    int r = scan_line(from);
    if (r >= 0) return r;
    for (;;) {
        line = uint16_t(line + g_text[line + 3]);
        if (program::is_end_marker(get16(g_text + line + 1)) || g_text[line + 3] == 0 ||
            !is_running())
            raise_error(kErrWhileWithoutWend);
        counter = kRunning;
        uint8_t first = g_text[line + 4];
        // After the first line, the search looks at each line's first code. A WHILE line is also
        // scanned to its end, because its own WEND may stand there: the count then goes 1, 2, 1
        // and the search moves on.
        if (first == tok::kWhile) {
            ++nesting;
            r = scan_line(uint16_t(line + 5));
            if (r >= 0) return r;
        } else if (first == tok::kWend && --nesting == 0) {
            g_exec.line = line;
            g_exec.statement_offset = 4;
            g_exec.statement_counter = kRunning;
            return line + 5;
        }
    }
}

int statement_while(uint16_t position) {
    const uint8_t* p = g_text + position;
    ValueType t = values::evaluate(p, values::kTypeInteger);
    if (t == values::kTypeNone) raise_error(kErrSyntax);
    // A false condition pushes no frame, so the matching WEND must not be executed: the search
    // returns the position after it.
    if (!truth(t)) return skip_to_wend(pos_of(p));
    uint8_t* f = stack_push(kWhileFrameSize, 15);
    f[0] = kTagWhile;
    f[1] = g_exec.statement_counter;
    f[2] = g_exec.statement_offset;
    put16(f + 3, g_exec.line);
    // The start of the condition, not of the body: WEND evaluates it afresh from here.
    put16(f + 5, position);
    return pos_of(p);
}

int statement_wend(uint16_t position) {
    if (stack_top_tag() != kTagWhile || program_loop_on_top(kTagWhile)) raise_error(kErrWendWithoutWhile);
    // WEND's own place is put by, because g_exec is set to the WHILE while the condition is
    // evaluated; an error there then finds the WHILE's line in g_exec.
    const uint16_t line = g_exec.line;
    const uint8_t offset = g_exec.statement_offset, counter = g_exec.statement_counter;
    const uint8_t* f = stack_at(g_stack_top);
    g_exec.statement_counter = f[1];
    g_exec.statement_offset = f[2];
    g_exec.line = get16(f + 3);
    const uint8_t* p = g_text + get16(f + 5);
    ValueType t = values::evaluate(p, values::kTypeInteger);
    // g_exec already stands at the WHILE, so the body goes on right behind the condition, with the
    // frame kept.
    if (truth(t)) return continue_at(pos_of(p));
    stack_pop(kWhileFrameSize);
    g_exec.line = line;
    g_exec.statement_offset = offset;
    g_exec.statement_counter = counter;
    return position;
}

}  // namespace

void install_control_flow() {
    // THEN, TO and STEP get no entry here: IF and FOR read them as part of their own statements.
    install_statement(tok::kGoto, statement_goto);
    install_statement(tok::kGosub, statement_gosub);
    install_statement(tok::kReturn, statement_return);
    install_statement(tok::kOn, statement_on);
    install_statement(tok::kIf, statement_if);
    install_statement(tok::kElse, statement_else);
    install_statement(tok::kEndif, statement_endif);
    install_statement(tok::kFor, statement_for);
    install_statement(tok::kNext, statement_next);
    install_statement(tok::kRepeat, statement_repeat);
    install_statement(tok::kUntil, statement_until);
    install_statement(tok::kWhile, statement_while);
    install_statement(tok::kWend, statement_wend);
}

}  // namespace statements
