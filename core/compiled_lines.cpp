// Compiled lines: making a line's list of prepared statements, and running
// lists as the statement loop runs statements (see compiled_lines.hpp).
#include "core/compiled_lines.hpp"

#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "program/text_scan.hpp"
#include "program/tokens.hpp"
#include "statements/control_flow.hpp"
#include "statements/procedures.hpp"
#include "values/compiled_expressions.hpp"
#include "values/compiled_strings.hpp"
#include "values/math.hpp"
#include "values/number_format.hpp"
#include "values/operators.hpp"
#include "values/variables.hpp"

namespace core::lines {

namespace {

// The lines seen, by their address in emulated memory.
struct LineEntry {
    uint32_t key;         // the line's address in emulated memory, + 1
    uint32_t generation;  // text generation + 1 it was made in
    uint32_t code;        // kNoCode, kSeenOnce or an index of the list store
};
constexpr uint32_t kNoCode = 0;
constexpr uint32_t kSeenOnce = 1;
constexpr int kEntryBits = 16;
LineEntry g_entries[1 << kEntryBits];

inline LineEntry& entry_of(uint32_t address) { return g_entries[address & ((1u << kEntryBits) - 1)]; }

namespace tok = program::tokens;
using platform::get16;
using values::ValueType;

constexpr uint8_t kCodeLineNumber = 0x03, kCodeOpen = 0x38, kCodeClose = 0x39, kCodeComma = 0x3C,
                  kCodeColon = 0x4A, kCodeEquals = 0x4D,
                  kCodeEndOfLine = 0x0D, kCodeIntVar = 0x10, kCodeRealVar = 0x11,
                  kCodeStringVar = 0x1C, kCodeIntArray = 0x20, kCodeRealArray = 0x21;

enum Kind : uint8_t {
    kLetInteger,  // an integer scalar = e
    kLetReal,     // a real scalar = e
    kSumInteger,  // an integer scalar = a sum or difference of two integer leaves
    kSumReal,     // a real scalar = a sum or difference of two leaves
    kSumOfReals,  // the same of two leaves that are both reals
    kCopyInteger, // an integer scalar = an integer leaf
    kCopyReal,    // a real scalar = a leaf
    kLetRoutine,  // a real scalar = a mathematical function of a leaf
    kLetPower,    // a real scalar = a leaf ^ a leaf
    kIf,          // IF e THEN n, the line ending there
    kIfThen,      // IF e THEN and statements, with no ELSE or IF after it
    kGoto,        // GOTO n
    kLetElement,  // an element of a numeric array of one or two dimensions = e
    kCopyElement, // the same = a leaf of its type (or an integer one to a real)
    kLetString,   // a string scalar = a sum of the commonest string operands
    kLetStringElement,  // an element of a one-dimensional string array = such a sum
    kNext,        // NEXT, or NEXT and a scalar
    kGosub,       // GOSUB n
    kReturn,      // RETURN
    kRepeat,      // REPEAT
    kUntil,       // UNTIL e
    kWend,        // WEND, with the condition of its WHILE
    kResult,      // = e, the result of a numeric function
    kResultLeaf,  // = a leaf
    kFor,         // FOR scalar = e TO e [STEP e]
    kDispatch,    // any other statement, by its handler
    kHandOver,    // a statement the loop runs itself
};

// An operand read straight from the text or a scalar, as the evaluator
// reads a leaf: a one-, two- or four-byte or a real constant, an integer or
// a real scalar, an element of an integer or a real array with simple
// subscripts.
struct Leaf {
    enum Kind : uint8_t { kInteger, kReal, kIntegerScalar, kRealScalar, kIntegerElement, kRealElement } kind;
    uint16_t ref;
    uint64_t value;  // a constant's value (an integer in the low half, or a real's bits), an element's text
};
// The real kinds are the odd ones.
static_assert(Leaf::kReal & Leaf::kRealScalar & Leaf::kRealElement & 1);
static_assert(!((Leaf::kInteger | Leaf::kIntegerScalar | Leaf::kIntegerElement) & 1));
constexpr bool is_real(const Leaf& l) { return l.kind & 1; }

bool parse_leaf(const uint8_t*& q, Leaf& l) {
    switch (q[0]) {
        case 0x01: l = {Leaf::kInteger, 0, q[1]}; q += 2; return true;
        case 0x02: l = {Leaf::kInteger, 0, uint32_t(q[1] | q[2] << 8)}; q += 3; return true;
        case 0x04: l = {Leaf::kInteger, 0, platform::get32(q + 1)}; q += 5; return true;
        case 0x07: l = {Leaf::kReal, 0, platform::get64(q + 1)}; q += 9; return true;
        case kCodeIntVar: l = {Leaf::kIntegerScalar, get16(q + 1), 0}; q += 3; return true;
        case kCodeRealVar: l = {Leaf::kRealScalar, get16(q + 1), 0}; q += 3; return true;
        case kCodeIntArray:
        case kCodeRealArray: {
            const uint8_t* end = nullptr;
            if (q[3] == 1) {
                end = values::detail::simple_subscript_shape(q + 4, kCodeClose);
            } else if (q[3] == 2) {
                if (const uint8_t* second = values::detail::simple_subscript_shape(q + 4, kCodeComma))
                    end = values::detail::simple_subscript_shape(second, kCodeClose);
            }
            if (!end) return false;
            uint64_t element = values::detail::element_code(q);  // or the text, for the forms it does not code
            if (!element) element = uint64_t(reinterpret_cast<uintptr_t>(q));
            l = {q[0] == kCodeIntArray ? Leaf::kIntegerElement : Leaf::kRealElement, 0, element};
            q = end;
            return true;
        }
        default: return false;
    }
}

// The value bytes of an element leaf, as the evaluator finds them; null for
// anything the general path must do (no such array, a subscript out of range).
[[gnu::noinline]] const uint8_t* element_value(const Leaf& l, const uint8_t* vars) {
    if (l.value & values::detail::kElementCoded) return values::detail::coded_element_value(l.value, vars);
    values::Location at;
    const uint8_t* q = reinterpret_cast<const uint8_t*>(uintptr_t(l.value));
    const uint16_t ref = get16(q + 1);
    const uint16_t type_offset = uint16_t(ref + vars[ref]);
    const uint8_t type = vars[type_offset];
    if ((type & values::kTypeScalar) || !values::detail::simple_element(q, vars, type_offset, type, at))
        return nullptr;
    return at.value();
}

// The value bytes of a scalar or an element leaf; null for a scalar not yet
// assigned or an element the general path must find.
[[gnu::always_inline]] inline const uint8_t* variable_value(const Leaf& l, const uint8_t* vars) {
    if (l.kind >= Leaf::kIntegerElement) return element_value(l, vars);
    const uint8_t* type = vars + uint16_t(l.ref + vars[l.ref]);
    return (*type & values::kTypeAssigned) ? type + 1 : nullptr;
}

// A constant's or a scalar's value now, as an integer (is_real false) or a
// real; false for a scalar not yet assigned.
[[gnu::always_inline]] inline bool read_leaf(const Leaf& l, int32_t& i, values::Real& r, bool& is_real) {
    if (l.kind >= Leaf::kIntegerScalar) {
        const uint8_t* vars = block_ptr(kVariablesBlock);
        const uint8_t* type = vars + uint16_t(l.ref + vars[l.ref]);
        if (!(*type & values::kTypeAssigned)) return false;
        is_real = l.kind == Leaf::kRealScalar;
        if (is_real)
            std::memcpy(&r.bits, type + 1, 8);  // little-endian host
        else
            i = int32_t(platform::get32(type + 1));
        return true;
    }
    is_real = l.kind == Leaf::kReal;
    if (is_real)
        r.bits = l.value;
    else
        i = int32_t(uint32_t(l.value));
    return true;
}

// One statement of a list. Positions are in the program text; `after` is
// where its handler would return (at a ":" or the next line's 13).
struct Statement {
    Kind kind;
    bool last;            // the line's last statement: the next line follows
    uint8_t offset;       // from the line's start
    bool real;            // an element's kind: a real one
    bool named;           // NEXT with its scalar
    bool calls;           // the expression calls FN
    bool strings;         // IF's condition compares strings (`code` is their parts)
    bool final;           // the list's last statement
    uint8_t pair;         // the leaves' types, when `op` is set: kPairMixed, kPairReals, kPairIntegers
    uint16_t ref;         // the scalar assigned, or NEXT's; for WEND, the end of its WHILE's condition
    uint16_t margin;      // the expression's steps run when the stack top is above this
    uint16_t after;
    uint16_t target;      // the line number jumped to
    uint32_t code;        // the expression's steps (for "=", wanted as an integer)
    uint32_t code_real;   // for "=", wanted as a real
    uint32_t limit_code;  // FOR's limit and step (kNotCompiled for no STEP)
    uint32_t step_code;
    // Where the run went on last, found once: the list of the next line when
    // this statement ends its line, and the line and list jumped to.
    uint32_t next_list;
    // A statement that went on inside a line last (NEXT, UNTIL, RETURN, a
    // handler's) keeps the text position in jump_line and the statement of
    // the list there in jump_list: a position inside a line is never a line.
    uint32_t jump_list;
    uint16_t jump_line;
    // An expression of two leaves joined by + or - (assignments) or by a
    // comparison (IF and UNTIL), done here without steps when `op` is set.
    uint8_t op;
    Leaf left, right;
    // An element assignment's element, coded (values::detail::element_code),
    // or 0 when it is read from the text.
    uint64_t element;
};

// Two leaves of reals (constants or scalars), two of integers, or others.
enum Pair : uint8_t { kPairMixed, kPairReals, kPairIntegers };

// The leaves of s when their operation is surely done in reals (a real is
// wanted, or a leaf is real by its code): integer constants made reals now,
// as the evaluator would make them each time.
void constants_as_reals(Statement& s, bool want_real) {
    if (!s.op) return;
    if (want_real || is_real(s.left) || is_real(s.right)) {
        for (Leaf* l : {&s.left, &s.right})
            if (l->kind == Leaf::kInteger)
                *l = {Leaf::kReal, 0, values::integer_to_real(int32_t(uint32_t(l->value))).bits};
        if (is_real(s.left) && is_real(s.right)) s.pair = kPairReals;
    } else {
        s.pair = kPairIntegers;
    }
}

constexpr bool is_comparison(uint8_t c) {
    return c == 0x47 || c == 0x48 || c == 0x49 || c == 0x4C || c == kCodeEquals || c == 0x4E;
}
constexpr uint8_t kCodePlus = 0x3B, kCodeMinus = 0x3D, kCodePower = 0x5E;

// Two leaves joined by an operator that `accept` takes, and then a code that
// `ends` takes: the leaves (constants or scalars) and the operator in s.
template <typename Accept, typename Ends>
bool leaf_form(const uint8_t* q, Statement& s, Accept accept, Ends ends) {
    Leaf left, right;
    if (!parse_leaf(q, left) || left.kind >= Leaf::kIntegerElement || !accept(*q)) return false;
    const uint8_t op = *q++;
    if (!parse_leaf(q, right) || right.kind >= Leaf::kIntegerElement || !ends(*q)) return false;
    s.op = op;
    s.left = left;
    s.right = right;
    return true;
}

// A leaf of a known type: a constant's value, or an assigned scalar's; false
// for a scalar not assigned.
[[gnu::always_inline]] inline bool real_leaf(const Leaf& l, const uint8_t* vars, uint64_t& bits) {
    if (l.kind == Leaf::kReal) {
        bits = l.value;
        return true;
    }
    const uint8_t* type = vars + uint16_t(l.ref + vars[l.ref]);
    if (!(*type & values::kTypeAssigned)) return false;
    std::memcpy(&bits, type + 1, 8);  // little-endian host
    return true;
}
[[gnu::always_inline]] inline bool integer_leaf(const Leaf& l, const uint8_t* vars, int32_t& i) {
    if (l.kind == Leaf::kInteger) {
        i = int32_t(uint32_t(l.value));
        return true;
    }
    const uint8_t* type = vars + uint16_t(l.ref + vars[l.ref]);
    if (!(*type & values::kTypeAssigned)) return false;
    i = int32_t(platform::get32(type + 1));
    return true;
}

// Any leaf (elements too), as an integer for an integer one, or as a real.
[[gnu::always_inline]] inline bool any_integer_leaf(const Leaf& l, const uint8_t* vars, int32_t& i) {
    if (l.kind == Leaf::kInteger) {
        i = int32_t(uint32_t(l.value));
        return true;
    }
    const uint8_t* value = variable_value(l, vars);
    if (!value) return false;
    i = int32_t(platform::get32(value));
    return true;
}
[[gnu::always_inline]] inline bool leaf_as_real(const Leaf& l, const uint8_t* vars, uint64_t& bits) {
    if (!is_real(l)) {
        int32_t i;
        if (!any_integer_leaf(l, vars, i)) return false;
        bits = values::integer_to_real(i).bits;
        return true;
    }
    if (l.kind == Leaf::kReal) {
        bits = l.value;
        return true;
    }
    const uint8_t* value = variable_value(l, vars);
    if (!value) return false;
    std::memcpy(&bits, value, 8);  // little-endian host
    return true;
}

// x = f(x) for a mathematical function, or x = x ^ y; false, with x as it
// was, when an error is raised: the statement's handler raises it again,
// with what the evaluator holds then (the functions have no other effect).
inline bool apply_routine(uint64_t routine, uint64_t& x) {
    try {
        x = reinterpret_cast<values::Real (*)(values::Real)>(uintptr_t(routine))(values::Real{x}).bits;
    } catch (const BasicError&) {
        return false;
    }
    return true;
}
inline bool apply_power(uint64_t& x, uint64_t y) {
    try {
        x = values::power(values::Real{x}, values::Real{y}).bits;
    } catch (const BasicError&) {
        return false;
    }
    return true;
}

// The two leaves of s, as the evaluator gives them in the wanted type: an
// integer leaf on the left is a real when a real is wanted, one on the right
// when the left one is. False when a scalar is not assigned.
[[gnu::always_inline]] inline bool read_leaves(const Statement& s, bool want_real, int32_t& a, int32_t& b,
                                               values::Real& x, values::Real& y, bool& real) {
    bool left_real, right_real;
    if (!read_leaf(s.left, a, x, left_real) || !read_leaf(s.right, b, y, right_real)) return false;
    real = left_real || right_real || want_real;
    if (real) {
        if (!left_real) x = values::integer_to_real(a);
        if (!right_real) y = values::integer_to_real(b);
    }
    return true;
}


// The store of lists. It holds at most kStoreLimit statements, room made
// once, so that lists never move: while an FN called from a list runs, the
// lists outside stay where they are, and none is forgotten.
constexpr size_t kStoreLimit = 1 << 16;
std::vector<Statement> g_store;
uint32_t g_store_generation = 0;

inline uint32_t address_of(uint16_t line) { return uint32_t(g_text + line - platform::g_ram); }

// The list for the line at `line` of the program text, in the store: its
// index; kNoCode when its first statement is none the list can do, kSeenOnce
// when it may be made later.
uint32_t make_list(uint16_t line) {
    const uint8_t* text = g_text;
    const uint8_t length = text[line + 3];
    const uint32_t generation = program::g_text_generation + 1;
    Statement list[128];
    int n = 0;
    uint16_t offset = 4;
    bool ended = false;  // the last statement ends the line or always jumps
    while (n < 127 && !ended) {
        const uint8_t* p = text + line + offset;
        Statement s{};
        s.offset = uint8_t(offset);
        values::CompiledEntry e{};
        const uint8_t* end = nullptr;
        if ((p[0] == kCodeIntVar || p[0] == kCodeRealVar) && p[3] == kCodeEquals) {
            const uint16_t ref = get16(p + 1);
            const uint8_t* vars = block_ptr(kVariablesBlock);
            if (ref >= block_used(kVariablesBlock)) goto dispatch;
            const uint8_t kind = vars[uint16_t(ref + vars[ref])] & values::kKindMask;
            const bool real = p[0] == kCodeRealVar;
            if (kind != (real ? values::kKindReal : values::kKindInteger)) goto dispatch;
            s.code = values::compiled::compile_for_statement(
                p + 4, real ? values::kTypeReal : values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) goto dispatch;
            s.kind = real ? kLetReal : kLetInteger;
            s.ref = ref;
            end = p + 4 + e.length;
            if (*end != kCodeColon && *end != kCodeEndOfLine) goto dispatch;
            // An integer sum of integer leaves, or a real one of any.
            if (leaf_form(p + 4, s, [](uint8_t c) { return c == kCodePlus || c == kCodeMinus; },
                          [](uint8_t c) { return c == kCodeColon || c == kCodeEndOfLine; }) &&
                !real && (is_real(s.left) || is_real(s.right)))
                s.op = 0;
            constants_as_reals(s, real);
            if (s.op) s.kind = !real ? kSumInteger : s.pair == kPairReals ? kSumOfReals : kSumReal;
            // A lone leaf of the variable's type, or an integer one for a real.
            const uint8_t* q = p + 4;
            Leaf l;
            if (!s.op && parse_leaf(q, l) && (*q == kCodeColon || *q == kCodeEndOfLine)) {
                if (real) {
                    if (l.kind == Leaf::kInteger)
                        l = {Leaf::kReal, 0, values::integer_to_real(int32_t(uint32_t(l.value))).bits};
                    s.kind = kCopyReal;
                    s.left = l;
                } else if (!is_real(l)) {
                    s.kind = kCopyInteger;
                    s.left = l;
                }
            }
            // A real = SIN, LN, SQR and the like of a leaf (always in brackets).
            const values::MathFunction f = values::math_function_of(values::numeric_function(p[4]));
            q = p + 6;
            if (real && !s.op && f.kind == values::MathFunction::kRealRoutine && p[5] == kCodeOpen &&
                parse_leaf(q, l) && q[0] == kCodeClose && (q[1] == kCodeColon || q[1] == kCodeEndOfLine)) {
                if (l.kind == Leaf::kInteger)
                    l = {Leaf::kReal, 0, values::integer_to_real(int32_t(uint32_t(l.value))).bits};
                s.kind = kLetRoutine;
                s.left = l;
                s.right = {Leaf::kInteger, 0, uint64_t(reinterpret_cast<uintptr_t>(f.routine))};
            }
            // A real = a leaf ^ a leaf: both taken as reals.
            q = p + 4;
            Leaf base, exponent;
            if (real && !s.op && parse_leaf(q, base) && q[0] == kCodePower && parse_leaf(++q, exponent) &&
                (q[0] == kCodeColon || q[0] == kCodeEndOfLine)) {
                for (Leaf* x : {&base, &exponent})
                    if (x->kind == Leaf::kInteger)
                        *x = {Leaf::kReal, 0, values::integer_to_real(int32_t(uint32_t(x->value))).bits};
                s.kind = kLetPower;
                s.left = base;
                s.right = exponent;
            }
        } else if (p[0] == kCodeStringVar && p[3] == kCodeEquals) {
            const uint16_t ref = get16(p + 1);
            if (ref >= block_used(kVariablesBlock)) goto dispatch;
            s.code = values::compiled_strings::compile(p + 4, end);
            if (s.code == values::compiled_strings::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled_strings::kNotCompiled) goto dispatch;
            s.kind = kLetString;
            s.ref = ref;
        } else if (p[0] == tok::kIf) {
            s.code = values::compiled::compile_for_statement(p + 1, values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            const uint8_t* q = p + 1 + e.length;
            if (s.code == values::compiled::kNotCompiled) {
                // A comparison of strings.
                s.code = values::compiled_strings::compile_comparison(p + 1, q);
                if (s.code == values::compiled_strings::kSeenOnce) return kSeenOnce;
                if (s.code == values::compiled_strings::kNotCompiled) goto dispatch;
                s.strings = true;
                e = values::CompiledEntry{};
            }
            if (q[0] != tok::kThen) goto dispatch;
            if (!s.strings) {
                leaf_form(p + 1, s, is_comparison, [](uint8_t c) { return c == tok::kThen; });
                constants_as_reals(s, false);
            }
            if (q[1] == kCodeLineNumber) {
                if (q[4] != kCodeEndOfLine) goto dispatch;
                s.kind = kIf;
                s.target = get16(q + 2);
                end = q + 4;
                ended = true;
            } else {
                // Taken, the statements after THEN follow; not taken, the
                // next line, when the rest of the line holds no ELSE to find.
                if (q[1] == kCodeEndOfLine) goto dispatch;
                const uint8_t* r = q;
                while (*r != kCodeEndOfLine && *r != tok::kIf && *r != tok::kElse && !program::ends_scan(*r))
                    r += program::code_length(r);
                if (*r != kCodeEndOfLine || r != text + line + length) goto dispatch;
                s.kind = kIfThen;
                s.target = uint16_t(r - text);
                end = q + 1;
            }
        } else if (const uint8_t* reference_end = values::compiled_strings::element_reference_end(p);
                   reference_end && *reference_end == kCodeEquals) {
            s.code = values::compiled_strings::compile(reference_end + 1, end);
            if (s.code == values::compiled_strings::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled_strings::kNotCompiled) goto dispatch;
            s.kind = kLetStringElement;
        } else if (p[0] == kCodeIntArray || p[0] == kCodeRealArray) {
            const uint8_t* vars = block_ptr(kVariablesBlock);
            const uint16_t ref = get16(p + 1);
            if (ref >= block_used(kVariablesBlock)) goto dispatch;
            const uint16_t type_offset = uint16_t(ref + vars[ref]);
            const uint8_t type = vars[type_offset];
            const uint8_t kind = type & values::kKindMask;
            // The element as it is now shows where its reference ends.
            const uint8_t* q = p;
            values::Location at;
            if ((type & values::kTypeScalar) || (kind != values::kKindInteger && kind != values::kKindReal) ||
                !values::detail::simple_element(q, vars, type_offset, type, at) || *q != kCodeEquals)
                goto dispatch;
            s.real = kind == values::kKindReal;
            s.code = values::compiled::compile_for_statement(
                q + 1, s.real ? values::kTypeReal : values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) goto dispatch;
            s.kind = kLetElement;
            s.element = values::detail::element_code(p);
            end = q + 1 + e.length;
            if (*end != kCodeColon && *end != kCodeEndOfLine) goto dispatch;
            Leaf l;
            ++q;
            if (parse_leaf(q, l) && q == end) {
                if (s.real && l.kind == Leaf::kInteger)
                    l = {Leaf::kReal, 0, values::integer_to_real(int32_t(uint32_t(l.value))).bits};
                if (s.real || !is_real(l)) {
                    s.kind = kCopyElement;
                    s.left = l;
                }
            }
        } else if (p[0] == tok::kNext) {
            s.kind = kNext;
            s.named = p[1] == kCodeIntVar || p[1] == kCodeRealVar;
            if (s.named) s.ref = get16(p + 2);
            end = p + 1;
            ended = true;
        } else if ((p[0] == tok::kGoto || p[0] == tok::kGosub) && p[1] == kCodeLineNumber &&
                   (p[4] == kCodeColon || p[4] == kCodeEndOfLine)) {
            s.kind = p[0] == tok::kGoto ? kGoto : kGosub;
            s.target = get16(p + 2);
            end = p + 4;
            ended = true;
        } else if (p[0] == kCodeEquals) {
            // The result of a function, in the type the function on top wants.
            values::CompiledEntry real_entry{};
            bool real_calls = false;
            s.code = values::compiled::compile_for_statement(p + 1, values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            s.code_real = values::compiled::compile_for_statement(p + 1, values::kTypeReal, real_entry, true,
                                                                  real_calls);
            if (s.code_real == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled || s.code_real == values::compiled::kNotCompiled ||
                e.length != real_entry.length || s.calls != real_calls)
                goto dispatch;
            if (real_entry.margin > e.margin) e.margin = real_entry.margin;
            s.kind = kResult;
            end = p + 1 + e.length;
            ended = true;
            // A lone leaf is read as it is; finish_result makes it the type wanted.
            const uint8_t* q = p + 1;
            Leaf l;
            if (parse_leaf(q, l) && q == end) {
                s.kind = kResultLeaf;
                s.left = l;
            }
        } else if (p[0] == tok::kFor && (p[1] == kCodeIntVar || p[1] == kCodeRealVar) && p[4] == kCodeEquals) {
            // The three expressions are worked out before anything is
            // assigned, which is the handler's order only when the limit and
            // the step do not read the control variable.
            const uint16_t ref = get16(p + 2);
            const uint8_t* vars = block_ptr(kVariablesBlock);
            if (ref >= block_used(kVariablesBlock)) goto dispatch;
            s.real = p[1] == kCodeRealVar;
            if ((vars[uint16_t(ref + vars[ref])] & values::kKindMask) !=
                (s.real ? values::kKindReal : values::kKindInteger))
                goto dispatch;
            const ValueType wanted = s.real ? values::kTypeReal : values::kTypeInteger;
            bool calls = false;
            s.code = values::compiled::compile_for_statement(p + 5, wanted, e, false, calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) goto dispatch;
            const uint8_t* q = p + 5 + e.length;
            if (*q != tok::kTo) goto dispatch;
            values::CompiledEntry limit{}, step{};
            s.limit_code = values::compiled::compile_for_statement(q + 1, wanted, limit, false, calls);
            if (s.limit_code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.limit_code == values::compiled::kNotCompiled) goto dispatch;
            const uint8_t* after_limit = q + 1 + limit.length;
            end = after_limit;
            if (*end == tok::kStep) {
                s.step_code = values::compiled::compile_for_statement(end + 1, wanted, step, false, calls);
                if (s.step_code == values::compiled::kSeenOnce) return kSeenOnce;
                if (s.step_code == values::compiled::kNotCompiled) goto dispatch;
                end = end + 1 + step.length;
            }
            if (*end != kCodeColon && *end != kCodeEndOfLine) goto dispatch;
            bool reads_control = false;
            for (const uint8_t* r = q + 1; r < end; r += program::code_length(r))
                if ((*r == kCodeIntVar || *r == kCodeRealVar || *r == 0x20 || *r == 0x21) && get16(r + 1) == ref)
                    reads_control = true;
            if (reads_control) goto dispatch;
            if (limit.margin > e.margin) e.margin = limit.margin;
            if (step.margin > e.margin) e.margin = step.margin;
            s.kind = kFor;
            s.ref = ref;
        } else if (p[0] == tok::kReturn) {
            s.kind = kReturn;
            end = p + 1;
            ended = true;
        } else if (p[0] == tok::kRepeat) {
            s.kind = kRepeat;
            end = p + 1;
        } else if (p[0] == tok::kUntil) {
            // Its handler finds the REPEAT after the condition: no calls, so
            // that it can still do the statement when the frame is not there.
            s.code = values::compiled::compile_for_statement(p + 1, values::kTypeInteger, e, false, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) goto dispatch;
            s.kind = kUntil;
            end = p + 1 + e.length;
            if (*end != kCodeColon && *end != kCodeEndOfLine) goto dispatch;
            leaf_form(p + 1, s, is_comparison,
                      [](uint8_t c) { return c == kCodeColon || c == kCodeEndOfLine; });
            constants_as_reals(s, false);
        } else if (p[0] == tok::kWend) {
            // Its handler tests the condition of the WHILE whose frame is on
            // top. The list takes the condition of that WHILE, found on the
            // stack now or earlier in this line, and does the statement only
            // while the frame on top is that WHILE's.
            uint16_t condition = 0;
            if (stack_top_tag() == kTagWhile) {
                condition = get16(stack_at(g_stack_top) + 5);
            } else {
                for (int k = n - 1; k >= 0 && !condition; --k)
                    if (text[line + list[k].offset] == tok::kWhile) condition = uint16_t(line + list[k].offset + 1);
            }
            if (condition == 0 || condition >= block_used(kProgramBlock) || text[condition - 1] != tok::kWhile)
                goto dispatch;
            s.code = values::compiled::compile_for_statement(text + condition, values::kTypeInteger, e, false,
                                                             s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) goto dispatch;
            const uint8_t* q = text + condition + e.length;
            if (*q != kCodeColon && *q != kCodeEndOfLine) goto dispatch;
            s.kind = kWend;
            s.target = condition;
            s.ref = uint16_t(q - text);  // where the loop goes on when it holds
            leaf_form(text + condition, s, is_comparison,
                      [](uint8_t c) { return c == kCodeColon || c == kCodeEndOfLine; });
            constants_as_reals(s, false);
            end = p + 1;
        } else {
            goto dispatch;
        }
        if (false) {
        dispatch:
            // Any other statement is run by its handler, as the loop runs it.
            if (p[0] < kCodeIntVar || p[0] == kCodeColon) break;
            s = Statement{};
            s.offset = uint8_t(offset);
            s.kind = kDispatch;
            e = values::CompiledEntry{};
            end = text + program::end_of_statement(text, uint16_t(line + offset));
        }
        s.margin = e.margin;
        s.after = uint16_t(end - text);
        if (s.kind == kNext || s.kind == kReturn || s.kind == kResult) {
            // They jump back, or leave the rest to the loop.
        } else if (s.kind == kIfThen) {
            offset = uint16_t(s.after + (*end == kCodeColon) - line);
        } else if (*end == kCodeEndOfLine) {
            if (s.after != line + length) break;  // a line as no tokeniser makes it
            s.last = true;
            ended = true;
        } else if (!ended) {
            // After a ":", or straight after REPEAT; a ":" that ends the line
            // leaves the loop to go on to the next one.
            offset = uint16_t(s.after + (*end == kCodeColon) - line);
            if (offset >= length) {
                list[n++] = s;
                break;
            }
        }
        list[n++] = s;
    }
    // Compiling may have filled the expression store, which starts afresh
    // under a new generation: the steps of this list are gone then.
    if (program::g_text_generation + 1 != generation) return kSeenOnce;
    if (n == 0) return kNoCode;
    if (!ended) {
        Statement s{};
        s.kind = kHandOver;
        s.offset = uint8_t(offset);
        list[n++] = s;
    }
    list[n - 1].final = true;
    const bool full = g_store.size() + size_t(n) > kStoreLimit;
    if (values::compiled::calls_in_progress() && (g_store_generation != generation || full))
        return kSeenOnce;
    if (full) {
        // A new generation, with empty stores: the list is made again later.
        program::text_changed();
        return kSeenOnce;
    }
    if (g_store_generation != generation) {
        if (g_store.capacity() < kStoreLimit) g_store.reserve(kStoreLimit);
        g_store.clear();
        g_store.resize(2);  // index 0 and 1 are marks, not lists
        g_store_generation = generation;
    }
    const uint32_t at = uint32_t(g_store.size());
    g_store.insert(g_store.end(), list, list + n);
    return at;
}

// The list of the line at `line` of the program text, made the second time
// the line starts; null when it has none (yet).
[[gnu::noinline]] Statement* sight_slow(LineEntry& e, uint32_t address, uint16_t line) {
    const uint32_t generation = program::g_text_generation + 1;
    if (e.key != address + 1 || e.generation != generation) {
        e = LineEntry{address + 1, generation, kSeenOnce};
        return nullptr;
    }
    if (e.code == kSeenOnce) {
        if (!values::compiled::enabled() || !is_running() ||
            g_exec.text_block != block_base(kProgramBlock))
            return nullptr;
        const uint32_t code = make_list(line);
        // make_list may have started a new generation: the line is then seen afresh.
        e = LineEntry{address + 1, program::g_text_generation + 1, code};
    }
    return e.code > kSeenOnce ? g_store.data() + e.code : nullptr;
}
inline Statement* sight(uint16_t line) {
    const uint32_t address = address_of(line);
    LineEntry& e = entry_of(address);
    if (e.key == address + 1 && e.generation == program::g_text_generation + 1) {
        if (e.code > kSeenOnce) return g_store.data() + e.code;
        if (e.code == kNoCode) return nullptr;
    }
    return sight_slow(e, address, line);
}

// The list of the line the run goes on at, by the link `list` of the
// statement it goes on from when the store is still the text's: a list stays
// where it is for as long as its generation lasts.
// A link to a line that has no list and will have none in this generation.
constexpr uint32_t kNoListThere = 1;
inline Statement* follow(uint32_t& list, uint16_t line) {
    const uint32_t generation = program::g_text_generation + 1;
    const bool current = g_store_generation == generation;  // and so is the statement linking
    if (list && current) return list == kNoListThere ? nullptr : g_store.data() + list;
    Statement* t = sight(line);
    if (current && g_store_generation == generation) {
        if (t)
            list = uint32_t(t - g_store.data());
        else if (entry_of(address_of(line)).code == kNoCode)
            list = kNoListThere;
    }
    return t;
}

// The statement of the list of the current line (when it has one already)
// at which the loop goes on from the position `result` that a statement
// gave inside a line (NEXT and UNTIL looping in the line, RETURN to a GOSUB
// in the middle of one), with the execution point moved on as the loop moves
// it; null, with nothing changed, when the loop must go on itself. The
// statement `from` that gave it keeps where it went on last.
Statement* resume_in_line(Statement& from, int result) {
    if ((g_run_flags.load(std::memory_order_relaxed) & (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten)) ||
        g_exec.text_block != block_base(kProgramBlock))
        return nullptr;
    const uint16_t line = g_exec.line;
    uint16_t p = uint16_t(result);
    if (g_text[p] == kCodeColon) ++p;
    const int offset = p - line;
    if (offset <= g_exec.statement_offset || offset >= g_text[line + 3] || (g_exec.statement_counter & 0x7F) == 0x7F)
        return nullptr;
    Statement* t = nullptr;
    if (from.jump_line == p && from.jump_list > kNoListThere &&
        g_store_generation == program::g_text_generation + 1) {
        t = g_store.data() + from.jump_list;
        if (t->offset != offset) t = nullptr;
    }
    if (!t) {
        const uint32_t address = address_of(line);
        const LineEntry& e = entry_of(address);
        if (e.key != address + 1 || e.generation != program::g_text_generation + 1 || e.code <= kSeenOnce)
            return nullptr;
        for (t = g_store.data() + e.code; t->offset != offset; ++t)
            if (t->final || t->offset > offset) return nullptr;
        if (g_store_generation == program::g_text_generation + 1) {
            from.jump_line = p;
            from.jump_list = uint32_t(t - g_store.data());
        }
    }
    ++g_exec.statement_counter;
    g_exec.statement_offset = uint8_t(offset);
    return t;
}

// The list a statement with a fixed target (IF e THEN n, GOTO, GOSUB) goes
// on at when it jumps, by its link, with the execution point moved there as
// goto_line moves it; null, with nothing changed, when goto_line and follow
// must do it: no link yet, the store no longer the text's, or the run in
// another text.
inline Statement* linked_jump(const Statement& s) {
    if (s.jump_list <= kNoListThere || g_store_generation != program::g_text_generation + 1 ||
        g_exec.text_block != block_base(kProgramBlock))
        return nullptr;
    g_exec.line = s.jump_line;
    g_exec.statement_offset = 4;
    g_exec.statement_counter = kRunning;
    return g_store.data() + s.jump_list;
}

inline bool truth(ValueType t) {
    return t == values::kTypeReal ? values::g_acc.real.bits != 0 : values::g_acc.integer != 0;
}

// The value of type t whose accumulators held `i` and `r`.
inline values::Real as_real(ValueType t, int32_t i, values::Real r) {
    return t == values::kTypeReal ? r : values::integer_to_real(i);
}
inline int32_t as_integer(ValueType t, int32_t i, values::Real r) {
    return t == values::kTypeReal ? values::real_to_integer(r) : i;
}

// FOR with its three values worked out (the step, when there is one, in the
// accumulators): the assignment, the conversions and the frame in the
// handler's order; the position of the loop's body.
[[gnu::noinline]] int start_for(const Statement& s, ValueType ti, int32_t init_integer, values::Real init_real,
                                ValueType tl, int32_t limit_integer, values::Real limit_real, ValueType ts) {
    const int32_t step_integer = values::g_acc.integer;
    const values::Real step_real = values::g_acc.real;
    uint8_t* vars = block_ptr(kVariablesBlock);
    uint8_t* type = vars + uint16_t(s.ref + vars[s.ref]);
    if (s.real) {
        const values::Real v = as_real(ti, init_integer, init_real);
        std::memcpy(type + 1, &v.bits, 8);  // little-endian host
    } else {
        platform::put32(type + 1, uint32_t(as_integer(ti, init_integer, init_real)));
    }
    *type |= values::kTypeAssigned;
    const int32_t limit_i = s.real ? 0 : as_integer(tl, limit_integer, limit_real);
    const values::Real limit_r = s.real ? as_real(tl, limit_integer, limit_real) : values::Real{};
    int32_t step_i = 1;
    values::Real step_r = values::integer_to_real(1);
    if (ts) {
        if (s.real)
            step_r = as_real(ts, step_integer, step_real);
        else
            step_i = as_integer(ts, step_integer, step_real);
    }
    return statements::push_for_frame(s.real ? kCodeRealVar : kCodeIntVar, s.ref, s.real, limit_i, limit_r,
                                      ts != ValueType(0), step_i, step_r, s.after);
}

// Whether the array of a coded element assignment has the kind the
// assignment was made for.
[[gnu::always_inline]] inline bool of_assigned_kind(const Statement& s, const uint8_t* vars) {
    const uint16_t ref = uint16_t(s.element);
    return (vars[uint16_t(ref + vars[ref])] & values::kKindMask) ==
           (s.real ? values::kKindReal : values::kKindInteger);
}
// The element an element assignment at the execution point assigns, as its
// handler finds it; false for anything the general path must do.
[[gnu::always_inline]] inline bool assigned_element(const Statement& s, const uint8_t* vars, values::Location& at) {
    if (s.element) return of_assigned_kind(s, vars) && values::detail::coded_element(s.element, vars, at);
    const uint8_t* p = g_text + g_exec.position;
    const uint16_t ref = get16(p + 1);
    const uint16_t type_offset = uint16_t(ref + vars[ref]);
    const uint8_t type = vars[type_offset];
    return !(type & values::kTypeScalar) &&
           (type & values::kKindMask) == (s.real ? values::kKindReal : values::kKindInteger) &&
           values::detail::simple_element(p, vars, type_offset, type, at);
}
// Its value bytes; null for the general path.
[[gnu::always_inline]] inline uint8_t* assigned_element_value(const Statement& s, const uint8_t* vars) {
    if (s.element) return of_assigned_kind(s, vars) ? values::detail::coded_element_value(s.element, vars) : nullptr;
    values::Location at;
    return assigned_element(s, vars, at) ? at.value() : nullptr;
}

// The type byte of the scalar whose record is at `ref` when it is of the
// kind an assignment of this kind needs; null otherwise.
[[gnu::always_inline]] inline uint8_t* scalar_of_kind(uint8_t* vars, uint16_t ref, bool real) {
    uint8_t* const type = vars + uint16_t(ref + vars[ref]);
    return (*type & values::kKindMask) == (real ? values::kKindReal : values::kKindInteger) ? type : nullptr;
}
[[gnu::always_inline]] inline uint8_t* scalar_of_kind(uint16_t ref, bool real) {
    return scalar_of_kind(block_ptr(kVariablesBlock), ref, real);
}

// A scalar's new value, as an assignment leaves it.
[[gnu::always_inline]] inline void assign_real(uint8_t* type, uint64_t bits) {
    std::memcpy(type + 1, &bits, 8);  // little-endian host
    *type |= values::kTypeAssigned;
}
[[gnu::always_inline]] inline void assign_integer(uint8_t* type, int32_t i) {
    platform::put32(type + 1, uint32_t(i));
    *type |= values::kTypeAssigned;
}

// The condition of IF or UNTIL in s: 1 or 0, or -1 when the evaluator must
// do the statement.
[[gnu::noinline]] int mixed_condition(const Statement& s) {
    int32_t a = 0, b = 0;
    values::Real x{}, y{};
    bool real;
    if (!read_leaves(s, false, a, b, x, y, real)) return -1;
    const int c = real ? values::real_compare(x, y) : a < b ? -1 : a > b ? 1 : 0;
    return values::comparison_holds(s.op, c);
}
[[gnu::always_inline]] inline int condition(const Statement& s) {
    if (s.strings) return values::compiled_strings::holds(s.code);
    if (s.op) {
        const uint8_t* const vars = block_ptr(kVariablesBlock);
        if (s.pair == kPairReals) {
            uint64_t x, y;
            if (!real_leaf(s.left, vars, x) || !real_leaf(s.right, vars, y)) return -1;
            return values::comparison_holds(s.op, values::real_compare(values::Real{x}, values::Real{y}));
        }
        if (s.pair == kPairIntegers) {
            int32_t a, b;
            if (!integer_leaf(s.left, vars, a) || !integer_leaf(s.right, vars, b)) return -1;
            return values::comparison_holds(s.op, a < b ? -1 : a > b ? 1 : 0);
        }
        return mixed_condition(s);
    }
    const ValueType t = values::compiled::run(s.code);
    if (!t) return -1;
    return truth(t);
}

}  // namespace

int run_line(bool inside, uint32_t list) {
    uint16_t line = g_exec.line;
    Statement* s = list ? g_store.data() + list : sight(line);
    if (!s) return inside ? kRunHere : kNoList;
    if (inside) {
        // The statement of the list at the execution point, when the list
        // goes that far.
        const uint8_t offset = g_exec.statement_offset;
        for (; s->offset != offset; ++s)
            if (s->final || s->offset > offset) return kRunHere;
    }
    Statement* linked;
    for (;;) {
        int result;
        bool last = s->last;
        g_exec.position = uint16_t(line + s->offset);
        values::g_number_flags.clear();
        switch (s->kind) {
            // The handler looks at the variable's kind first, every time.
            case kSumInteger: {
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = scalar_of_kind(vars, s->ref, false);
                if (!type || g_stack_top <= s->margin) return kRunHere;
                int32_t a, b, r;
                if (!integer_leaf(s->left, vars, a) || !integer_leaf(s->right, vars, b)) return kRunHere;
                if (s->op == kCodePlus ? __builtin_add_overflow(a, b, &r) : __builtin_sub_overflow(a, b, &r))
                    return kRunHere;
                assign_integer(type, r);
                result = s->after;
                break;
            }
            case kSumOfReals: {
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = scalar_of_kind(vars, s->ref, true);
                if (!type || g_stack_top <= s->margin) return kRunHere;
                uint64_t x, y;
                if (!real_leaf(s->left, vars, x) || !real_leaf(s->right, vars, y)) return kRunHere;
                if (s->op != kCodePlus) y ^= values::kSignBit;  // x - y is x + (-y)
                values::Real sum;
                if (!values::real_plus_if_safe(values::Real{x}, values::Real{y}, sum)) return kRunHere;
                assign_real(type, sum.bits);
                result = s->after;
                break;
            }
            case kCopyInteger: {
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = scalar_of_kind(vars, s->ref, false);
                int32_t i;
                if (!type || !any_integer_leaf(s->left, vars, i)) return kRunHere;
                assign_integer(type, i);
                result = s->after;
                break;
            }
            case kCopyReal: {
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = scalar_of_kind(vars, s->ref, true);
                uint64_t bits;
                if (!type || !leaf_as_real(s->left, vars, bits)) return kRunHere;
                assign_real(type, bits);
                result = s->after;
                break;
            }
            case kLetRoutine: {
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = scalar_of_kind(vars, s->ref, true);
                uint64_t bits;
                if (!type || g_stack_top <= s->margin || !leaf_as_real(s->left, vars, bits) ||
                    !apply_routine(s->right.value, bits))
                    return kRunHere;
                assign_real(type, bits);
                result = s->after;
                break;
            }
            case kLetPower: {
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = scalar_of_kind(vars, s->ref, true);
                uint64_t x, y;
                if (!type || g_stack_top <= s->margin || !leaf_as_real(s->left, vars, x) ||
                    !leaf_as_real(s->right, vars, y) || !apply_power(x, y))
                    return kRunHere;
                assign_real(type, x);
                result = s->after;
                break;
            }
            case kSumReal: {
                uint8_t* const type = scalar_of_kind(s->ref, true);
                if (!type || g_stack_top <= s->margin) return kRunHere;
                int32_t a = 0, b = 0;
                values::Real x{}, y{};
                bool real;
                if (!read_leaves(*s, true, a, b, x, y, real)) return kRunHere;
                values::Real sum;
                if (!values::real_plus_if_safe(x, s->op == kCodePlus ? y : values::real_negate(y), sum))
                    return kRunHere;
                assign_real(type, sum.bits);
                result = s->after;
                break;
            }
            case kLetInteger:
            case kLetReal: {
                const bool is_real = s->kind == kLetReal;
                uint8_t* type = scalar_of_kind(s->ref, is_real);
                if (!type || g_stack_top <= s->margin) return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t) return kRunHere;
                if (s->calls) {
                    uint8_t* const vars = block_ptr(kVariablesBlock);  // a call may have moved the blocks
                    type = vars + uint16_t(s->ref + vars[s->ref]);
                }
                if (is_real) {
                    const values::Real r = values::result_as_real(t);
                    std::memcpy(type + 1, &r.bits, 8);  // little-endian host
                } else {
                    platform::put32(type + 1, uint32_t(values::result_as_integer(t)));
                }
                *type |= values::kTypeAssigned;
                result = s->after;
                break;
            }
            case kIf: {
                if (g_stack_top <= s->margin) return kRunHere;
                int holds = condition(*s);
                if (holds < 0) return kRunHere;
                if (!holds) {
                    result = s->after;
                    break;
                }
                if ((linked = linked_jump(*s))) goto by_link;
                result = goto_line(s->target);
                break;
            }
            case kIfThen: {
                if (g_stack_top <= s->margin) return kRunHere;
                int holds = condition(*s);
                if (holds < 0) return kRunHere;
                if (holds) {
                    result = s->after;
                } else {
                    result = s->target;
                    last = true;
                }
                break;
            }
            case kGoto:
                check_escape();
                if ((linked = linked_jump(*s))) goto by_link;
                result = goto_line(s->target);
                break;
            case kCopyElement: {
                const uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const value = assigned_element_value(*s, vars);
                if (!value) return kRunHere;
                if (s->real) {
                    uint64_t bits;
                    if (!leaf_as_real(s->left, vars, bits)) return kRunHere;
                    std::memcpy(value, &bits, 8);  // little-endian host
                } else {
                    int32_t i;
                    if (!any_integer_leaf(s->left, vars, i)) return kRunHere;
                    platform::put32(value, uint32_t(i));
                }
                result = s->after;
                break;
            }
            case kLetElement: {
                values::Location at;
                if (!assigned_element(*s, block_ptr(kVariablesBlock), at) || g_stack_top <= s->margin)
                    return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t) return kRunHere;
                if (s->real) {
                    const values::Real r = values::result_as_real(t);
                    std::memcpy(at.value(), &r.bits, 8);  // little-endian host
                } else {
                    platform::put32(at.value(), uint32_t(values::result_as_integer(t)));
                }
                result = s->after;
                break;
            }
            case kLetString:
                if (!values::compiled_strings::assign(s->code, s->ref)) return kRunHere;
                result = s->after;
                break;
            case kLetStringElement:
                if (!values::compiled_strings::assign_element(s->code, g_exec.position)) return kRunHere;
                result = s->after;
                break;
            case kNext:
                result = statements::next_at_once(s->named, s->ref);
                if (result == statements::kNotAtOnce) return kRunHere;
                if (result != kJumped) goto in_line;  // on in the FOR's line
                break;
            case kGosub: {
                uint8_t* f = stack_push(kGosubFrameSize, kMarginCall);
                f[0] = kTagGosub;
                write_saved_point(f, s->after);
                if ((linked = linked_jump(*s))) goto by_link;
                result = goto_line(s->target);
                break;
            }
            case kReturn: {
                if (stack_top_tag() != kTagGosub) return kRunHere;
                const uint16_t back = restore_saved_point(stack_at(g_stack_top));
                stack_pop(kGosubFrameSize);
                // Back to the end of a line: on to the next line's list by the
                // link, when it is that line's, as continue_at and the jump go.
                const uint16_t next = uint16_t(g_exec.line + g_text[g_exec.line + 3]);
                if (back == next && s->jump_line == next && s->jump_list > kNoListThere &&
                    (g_exec.statement_counter & kRunning) &&
                    !(g_run_flags.load(std::memory_order_relaxed) &
                      (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten)) &&
                    g_store_generation == program::g_text_generation + 1 &&
                    g_exec.text_block == block_base(kProgramBlock)) {
                    g_exec.line = next;
                    g_exec.statement_offset = 4;
                    g_exec.statement_counter = kRunning;
                    line = next;
                    s = g_store.data() + s->jump_list;
                    continue;
                }
                result = continue_at(back);
                if (result != kJumped) goto in_line;
                break;
            }
            case kRepeat: {
                uint8_t* f = stack_push(kRepeatFrameSize, kMarginRepeat);
                f[0] = kTagRepeat;
                platform::put16(f + 1, s->after);
                platform::put16(f + 3, g_exec.line);
                f[5] = g_exec.statement_offset;
                f[6] = g_exec.statement_counter;
                result = s->after;
                break;
            }
            case kUntil: {
                if (g_stack_top <= s->margin) return kRunHere;
                bool done;
                if (s->op) {
                    // A comparison is true or false in either type.
                    const int holds = condition(*s);
                    if (holds < 0 || stack_top_tag() != kTagRepeat) return kRunHere;
                    done = holds;
                } else {
                    const ValueType t = values::compiled::run(s->code);
                    if (!t || stack_top_tag() != kTagRepeat) return kRunHere;
                    // A real condition is tested on its high 16 bits only.
                    done = t == values::kTypeReal ? (values::g_acc.real.bits >> 48) != 0
                                                  : values::g_acc.integer != 0;
                }
                const uint8_t* f = stack_at(g_stack_top);
                if (done) {
                    stack_pop(kRepeatFrameSize);
                    result = s->after;
                    break;
                }
                g_exec.line = get16(f + 3);
                g_exec.statement_offset = f[5];
                g_exec.statement_counter = f[6];
                result = continue_at(get16(f + 1));
                if (result != kJumped) goto in_line;
                break;
            }
            case kFor: {
                if (g_stack_top <= s->margin) return kRunHere;
                const ValueType ti = values::compiled::run(s->code);
                if (!ti) return kRunHere;
                const values::Real init_real = values::g_acc.real;
                const int32_t init_integer = values::g_acc.integer;
                const ValueType tl = values::compiled::run(s->limit_code);
                if (!tl) return kRunHere;
                const values::Real limit_real = values::g_acc.real;
                const int32_t limit_integer = values::g_acc.integer;
                ValueType ts = ValueType(0);
                if (s->step_code) {
                    ts = values::compiled::run(s->step_code);
                    if (!ts) return kRunHere;
                }
                result = start_for(*s, ti, init_integer, init_real, tl, limit_integer, limit_real, ts);
                break;
            }
            case kDispatch: {
                const uint16_t p = g_exec.position;
                const uint16_t after = s->after;
                const uint32_t store = g_store_generation;
                result = dispatch_statement(g_text[p], p);
                // The loop goes on from anywhere but the end of the statement
                // (this list from a statement of the line it went on in), and
                // from anywhere when the text or the store of lists has changed
                // meanwhile (an FN the handler called may have done either).
                if (g_store_generation != store || store != program::g_text_generation + 1) return result;
                if (result != after) {
                    // A jump to the start of a line (WEND, ON GOTO) goes on
                    // as the list's own jumps go on.
                    if (result == kJumped && g_exec.statement_offset == 4) break;
                    if (result < 0) return result;
                    goto in_line;
                }
                break;
            }
            case kWend: {
                if (g_stack_top <= s->margin || stack_top_tag() != kTagWhile) return kRunHere;
                const uint8_t* f = stack_at(g_stack_top);
                if (get16(f + 5) != s->target) return kRunHere;
                const int holds = condition(*s);
                if (holds < 0) return kRunHere;
                if (!holds) {
                    stack_pop(kWhileFrameSize);
                    result = s->after;
                    break;
                }
                g_exec.statement_counter = f[1];
                g_exec.statement_offset = f[2];
                g_exec.line = get16(f + 3);
                result = continue_at(s->ref);
                if (result != kJumped) goto in_line;
                break;
            }
            case kResult: {
                const ValueType wanted = statements::result_wanted();
                if (wanted == values::kTypeNone || g_stack_top <= s->margin) return kRunHere;
                const uint32_t code = wanted == values::kTypeInteger ? s->code : s->code_real;
                const ValueType t = s->calls ? values::compiled::run_calls(code) : values::compiled::run(code);
                if (!t) return kRunHere;
                return statements::finish_result(t, wanted);
            }
            case kResultLeaf: {
                const ValueType wanted = statements::result_wanted();
                if (wanted == values::kTypeNone) return kRunHere;
                const uint8_t* const vars = block_ptr(kVariablesBlock);
                if (is_real(s->left)) {
                    uint64_t bits;
                    if (!leaf_as_real(s->left, vars, bits)) return kRunHere;
                    values::g_acc.real = values::Real{bits};
                    return statements::finish_result(values::kTypeReal, wanted);
                }
                int32_t i;
                if (!any_integer_leaf(s->left, vars, i)) return kRunHere;
                values::g_acc.integer = i;
                return statements::finish_result(values::kTypeInteger, wanted);
            }
            case kHandOver: return kRunHere;
            default: __builtin_unreachable();  // every statement has a kind of the list
        }
        if (result == kJumped) {
            // As the loop starts the statement jumped to; without a list, the
            // loop runs it at once.
            check_escape_if_pressed();
            line = g_exec.line;
            if (s->jump_line != line) {
                s->jump_line = line;
                s->jump_list = 0;
            }
            s = follow(s->jump_list, line);
            if (!s) return g_exec.statement_offset < g_text[line + 3] ? kRunHere : kJumped;
            continue;
        }
        if (g_run_flags.load(std::memory_order_relaxed) &
            (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten))
            return result;
        // After a call the text may have changed, and this list with it;
        // without one the store is still the one the list was found in.
        if (s->calls && g_store_generation != program::g_text_generation + 1) return result;
        if (!last) {
            ++g_exec.statement_counter;
            ++s;
            g_exec.statement_offset = s->offset;
            continue;
        }
        {
            // The next line, as the loop goes on to it.
            const uint8_t counter = uint8_t(g_exec.statement_counter + 1) & kRunning;
            const uint16_t next = uint16_t(result);
            Statement* following;
            if (s->next_list > kNoListThere && counter) {
                following = g_store.data() + s->next_list;  // a line with a list is not the end
            } else {
                if (!counter || program::is_end_marker(get16(g_text + next + 1))) return result;
                following = follow(s->next_list, next);
            }
            g_exec.statement_counter = counter;
            g_exec.line = next;
            g_exec.statement_offset = 4;
            if (!following) return g_text[next + 3] > 4 ? kRunHere : kJumped;
            line = next;
            s = following;
            continue;
        }
    in_line: {
        // A position inside a line, where the loop goes on.
        Statement* t = resume_in_line(*s, result);
        if (!t) return result;
        line = g_exec.line;
        s = t;
        continue;
    }
    by_link:
        // A jump to the line of the list `linked`, as the loop starts it.
        check_escape_if_pressed();
        line = g_exec.line;
        s = linked;
    }
}

uint32_t list_now(uint16_t line) {
    const uint32_t address = address_of(line);
    const LineEntry& e = entry_of(address);
    const uint32_t generation = program::g_text_generation + 1;
    if (e.key != address + 1 || e.generation != generation || g_store_generation != generation) return 0;
    return e.code > kSeenOnce ? e.code : 0;
}

}  // namespace core::lines
