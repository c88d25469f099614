// The handlers of the string functions and of ASC, LEN, INSTR(, VAL, STR$
// and EVAL, over the evaluator's string ring and accumulators.
#include "values/strings.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"
#include "values/number_scan.hpp"

namespace values {
namespace {

namespace tok = program::tokens;
using core::raise_error;

constexpr uint8_t kComma = 0x3C;
constexpr uint8_t kOpen = 0x38;
constexpr uint8_t kClose = 0x39;
constexpr uint8_t kTilde = 0x6E;
constexpr int kStringRepeatLimit = 128;

// Shapes the tokenizer never produces are internal errors.
void expect(const uint8_t*& p, uint8_t code) {
    if (*p != code) raise_error(core::kErrInterpreter, 'H');
    ++p;
}

// A string argument into `into` (normally the current buffer already).
void string_argument(const uint8_t*& p, StringValue& into) {
    if (!evaluate_string(p)) raise_error(core::kErrTypeMismatch);
    StringValue& s = current_string();
    if (&s != &into) {
        into.length = s.length;
        std::memcpy(into.chars, s.chars, s.length);
    }
}

// The bracketed string argument of ASC, EVAL, LEN and VAL: the string
// expression inside the brackets only, so that an operator after the ")"
// belongs to the expression around the function.
void bracketed_string(const uint8_t*& p, StringValue& into) {
    expect(p, kOpen);
    string_argument(p, into);
    expect(p, kClose);
}

// A string waits on the control stack, as an operand entry, while the
// arguments after it are evaluated.
void push_string(const StringValue& s) {
    uint8_t* e = core::stack_push(uint16_t(s.length + 2), core::kMarginStringSave);
    e[0] = core::kTagString;
    e[1] = s.length;
    std::memcpy(e + 2, s.chars, s.length);
}

const uint8_t* top_string() {
    const uint8_t* e = core::stack_at(core::g_stack_top);
    if (e[0] != core::kTagString) raise_error(core::kErrInterpreter, 'H');
    return e;
}

void pop_string(StringValue& into) {
    const uint8_t* e = top_string();
    into.length = e[1];
    std::memcpy(into.chars, e + 2, into.length);
    core::stack_pop(uint16_t(into.length + 2));
}

// A count or position: an integer expression, its low 8 bits.
int byte_argument(const uint8_t*& p) { return uint8_t(evaluate_int32(p)); }

// The one bracketed numeric operand of CHR$ and STR$.
ValueType numeric_operand(const uint8_t*& p) {
    ValueType t = evaluate_operand(p, kTypeInteger);
    if (t != kTypeInteger && t != kTypeReal) raise_error(core::kErrSyntax);
    return t;
}

// LEFT$(s, n) and RIGHT$(s, n): s, then n with s kept on the stack.
int string_and_count(const uint8_t*& p, StringValue& out) {
    string_argument(p, out);
    expect(p, kComma);
    push_string(out);
    int n = byte_argument(p);
    pop_string(out);
    expect(p, kClose);
    return n;
}

void left_string(const uint8_t*& p, StringValue& out) {
    int n = string_and_count(p, out);
    if (n < out.length) out.length = uint8_t(n);
}

void right_string(const uint8_t*& p, StringValue& out) {
    int n = string_and_count(p, out);
    if (n < out.length) {
        std::memmove(out.chars, out.chars + (out.length - n), size_t(n));
        out.length = uint8_t(n);
    }
}

// MID$(s, p [, n]): position 0 counts as 1.
void mid_string(const uint8_t*& p, StringValue& out) {
    string_argument(p, out);
    expect(p, kComma);
    push_string(out);
    int position = byte_argument(p);
    int count = 255;
    if (*p == kComma) {
        ++p;
        count = byte_argument(p);
    }
    pop_string(out);
    expect(p, kClose);
    if (position == 0) position = 1;
    if (position > out.length) {
        out.length = 0;
        return;
    }
    int available = out.length - position + 1;
    int n = count < available ? count : available;
    std::memmove(out.chars, out.chars + position - 1, size_t(n));
    out.length = uint8_t(n);
}

// STRING$(n, s).
void repeat_string(const uint8_t*& p, StringValue& out) {
    int n = byte_argument(p);
    expect(p, kComma);
    string_argument(p, out);
    expect(p, kClose);
    const int length = out.length;
    if (length == 0 || n == 0) {
        out.length = 0;
        return;
    }
    if (length >= kStringRepeatLimit || n * length > 255) raise_error(core::kErrStringTooLong);
    for (int i = 1; i < n; ++i) std::memcpy(out.chars + i * length, out.chars, size_t(length));
    out.length = uint8_t(n * length);
}

void chr_string(const uint8_t*& p, StringValue& out) {
    out.chars[0] = uint8_t(result_as_integer(numeric_operand(p)));
    out.length = 1;
}

// STR$ [~] x: the radix is decimal again afterwards, whatever x was.
void str_string(const uint8_t*& p, StringValue& out) {
    const bool hexadecimal = *p == kTilde;
    if (hexadecimal) ++p;
    ValueType t = numeric_operand(p);
    char text[kNumberTextSize];
    int n = t == kTypeInteger ? str_integer_text(g_acc.integer, core::at_percent(), hexadecimal, text)
                              : str_real_text(g_acc.real, core::at_percent(), text);
    g_number_flags.hexadecimal = false;
    std::memcpy(out.chars, text, size_t(n));
    out.length = uint8_t(n);
}

ValueType asc_function(const uint8_t*& p, ValueType wanted) {
    StringValue& s = current_string();
    bracketed_string(p, s);
    return deliver_integer(s.length ? s.chars[0] : -1, wanted);
}

ValueType len_function(const uint8_t*& p, ValueType wanted) {
    StringValue& s = current_string();
    bracketed_string(p, s);
    return deliver_integer(s.length, wanted);
}

// INSTR(s, t [, p]): s waits on the stack while t and p are evaluated.
ValueType instr_function(const uint8_t*& p, ValueType wanted) {
    StringValue& t = current_string();
    string_argument(p, t);
    push_string(t);
    expect(p, kComma);
    string_argument(p, t);
    int start = 1;
    if (*p == kComma) {
        ++p;
        push_string(t);
        start = byte_argument(p);
        pop_string(t);
        if (start == 0) start = 1;
    }
    expect(p, kClose);
    const uint8_t* s = top_string();
    const int ls = s[1], lt = t.length;
    int found = 0;
    if (lt != 0 && start + lt - 1 <= ls) {
        // The first match at or after the start, by the C library's search
        // (a first-character scan, then compares): the same answer as trying
        // every position in turn.
        const uint8_t* from = s + 2 + start - 1;
        const void* at = memmem(from, size_t(ls - start + 1), t.chars, size_t(lt));
        if (at) found = start + int(static_cast<const uint8_t*>(at) - from);
    }
    core::stack_pop(uint16_t(ls + 2));
    return deliver_integer(found, wanted);
}

// VAL s: always a real.
ValueType val_function(const uint8_t*& p, ValueType) {
    StringValue& s = current_string();
    bracketed_string(p, s);
    NumberRead r = read_number(reinterpret_cast<const char*>(s.chars), s.length, kTypeReal);
    return deliver_real(r.real);
}

// EVAL nesting. A string that evaluates itself (A$="EVAL(A$)") nests in the
// host without putting anything on the control stack, so the depth is
// counted here and past the limit ends in "No space", as runaway FN nesting
// does. Each level can hold up to 255 characters of nesting of its own (a
// row of unary minuses is the deepest), and the limit keeps even that well
// inside the interpreter's host stack in a sanitizer build; no program means
// to nest EVAL anywhere near as deep.
constexpr int kEvalDepthLimit = 4096;
int g_eval_depth = 0;

struct EvalNesting {
    EvalNesting() {
        if (g_eval_depth == kEvalDepthLimit) raise_error(core::kErrNoSpace);
        ++g_eval_depth;
    }
    ~EvalNesting() { --g_eval_depth; }
    EvalNesting(const EvalNesting&) = delete;
    EvalNesting& operator=(const EvalNesting&) = delete;
};

// EVAL s: the expression is tokenised into a buffer of this call's own and
// evaluated there with the caller's wanted type.
ValueType eval_function(const uint8_t*& p, ValueType wanted) {
    StringValue& s = current_string();
    bracketed_string(p, s);
    uint8_t expression[256];
    program::tokenize_numeric_expression(s.chars, s.length, expression, int(sizeof expression));
    core::g_run_flags |= core::kRunLineBufferOverwritten;
    EvalNesting nesting;
    const uint8_t* q = expression;
    ValueType t = evaluate(q, wanted);
    if (t == kTypeNone) raise_error(core::kErrSyntax);
    return t;
}

}  // namespace

void install_string_functions() {
    install_string_function(tok::kLeftS, left_string);
    install_string_function(tok::kMidS, mid_string);
    install_string_function(tok::kRightS, right_string);
    install_string_function(tok::kStringS, repeat_string);
    install_string_function(tok::kChrS, chr_string);
    install_string_function(tok::kStrS, str_string);
    install_numeric_function(tok::kAsc, asc_function);
    install_numeric_function(tok::kLen, len_function);
    install_numeric_function(tok::kInstr, instr_function);
    install_numeric_function(tok::kVal, val_function);
    install_numeric_function(tok::kEval, eval_function);
}

}  // namespace values
