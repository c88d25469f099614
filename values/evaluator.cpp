// The expression evaluator: precedence levels, operators, operands, string
// expressions and comparisons.
#include "values/evaluator.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "platform/memory.hpp"
#include "screen/vdu.hpp"
#include "values/compiled_expressions.hpp"
#include "values/math.hpp"
#include "values/operators.hpp"
#include "values/variables.hpp"

namespace values {
namespace {

using core::raise_error;
using namespace codes;

// Both tables are indexed by the token byte itself, and g_install_defaults fills each entry with a
// handler that does not return, so a call through a token nobody installed never meets a null
// pointer.
NumericFunction g_numeric[256];
StringFunction g_string[256];

// A string value is left in the buffer at g_ring_at, where current_string() finds it. NestedString
// moves on to the next buffer for an inner value, so the outer text being built stays in place.
StringValue g_ring[4];
int g_ring_at = 0;

ValueType level1(const uint8_t*& p, ValueType wanted);
ValueType level7_slow(const uint8_t*& p, ValueType wanted);
inline ValueType level7(const uint8_t*& p, ValueType wanted);
void string_expression(const uint8_t*& p, StringValue& into);

// Operand entries: the left value of a pending operator on the control stack.
void push_integer(int32_t v) {
    // One tag byte and four value bytes. pop_value takes off 5 or 9 bytes by type alone, so the
    // sizes here, in push_real and there must agree.
    uint8_t* e = core::stack_push(5, core::kMarginCall);
    e[0] = core::kTagInteger;
    platform::put32(e + 1, uint32_t(v));
}
void push_real(Real v) {
    uint8_t* e = core::stack_push(9, core::kMarginCall);
    e[0] = core::kTagReal;
    // The bytes go low-order first, the same order in which level7_slow reads reals from constants
    // and variables.
    for (int i = 0; i < 8; ++i) e[1 + i] = uint8_t(v.bits >> (8 * i));
}
// Pushes the accumulator of type t; returns its value as the caller keeps it.
void push_value(ValueType t) {
    if (t == kTypeReal)
        push_real(g_acc.real);
    else
        push_integer(g_acc.integer);
}
// The entry is only discarded, not read: callers keep the left value in their own locals. Anything
// pushed after the entry must be gone by now.
void pop_value(ValueType t) { core::stack_pop(t == kTypeReal ? 9 : 5); }

// True is -1, with every bit set, so the bitwise NOT, AND, OR and EOR also work as logical
// operators: ~(-1) is 0 and -1 AND -1 is -1.
ValueType true_false(bool v, ValueType type) {
    if (type == kTypeReal) {
        g_acc.real = v ? integer_to_real(-1) : Real{};
        return kTypeReal;
    }
    g_acc.integer = v ? -1 : 0;
    return kTypeInteger;
}

// Applies + or - to a left value (lt, li/lr) and the accumulator (rt).
ValueType add_values(uint8_t op, ValueType lt, int32_t li, Real lr, ValueType rt) {
    // Two integers stay in integer arithmetic; a real on either side makes both sides and the
    // result real.
    if (lt == kTypeInteger && rt == kTypeInteger) {
        g_acc.integer = op == kPlus ? checked_add(li, g_acc.integer) : checked_sub(li, g_acc.integer);
        return kTypeInteger;
    }
    Real a = lt == kTypeReal ? lr : integer_to_real(li);
    Real b = result_as_real(rt);
    g_acc.real = op == kPlus ? real_plus(a, b) : real_minus(a, b);
    return kTypeReal;
}

// The byte or word at a workspace address, in the type of the address value.
ValueType fetch_indirect(uint8_t op, ValueType address_type) {
    uint32_t address = uint32_t(result_as_integer(address_type));
    platform::Linear at{workspace_linear(address)};
    int32_t v = op == kQuery ? int32_t(platform::rd8(at)) : int32_t(platform::rd32(at));
    // The result's type follows the address, not the width fetched: a real address gives a real
    // value. A fetched word is signed, so FFFFFFFF hex is -1.
    if (address_type == kTypeReal) {
        g_acc.real = integer_to_real(v);
        return kTypeReal;
    }
    g_acc.integer = v;
    return kTypeInteger;
}

// Nested string evaluation: the next buffer of the ring is saved on the
// control stack, used, and restored by end() once its value has been taken.
// There is no destructor: an error leaves the saved entry where it is, under
// whatever the abandoned evaluation pushed after it, and the error handling
// cuts the stack back past both.
struct NestedString {
    int saved_at;
    uint8_t saved_length;
    NestedString() {
        // The index wraps from 3 to 0. From the fourth nesting level on, the buffer taken is one
        // that an outer level is still filling, which is why its contents are saved first and why
        // end() must put them back.
        int next = (g_ring_at + 1) & 3;
        StringValue& b = g_ring[next];
        // The entry holds a tag, the length and then the characters, at most 257 bytes.
        // nested_save_size() computes this same size and has to change with it.
        uint8_t* e = core::stack_push(uint16_t(b.length + 2), core::kMarginStringSave);
        e[0] = core::kTagString;
        e[1] = b.length;
        std::memcpy(e + 2, b.chars, b.length);
        saved_at = g_ring_at;
        saved_length = b.length;
        g_ring_at = next;
    }
    // The saved entry must be on top of the control stack again, so the inner evaluation has to
    // have popped all it pushed. The inner value is overwritten here; callers append it to the
    // outer string beforehand.
    void end() {
        StringValue& b = g_ring[g_ring_at];
        const uint8_t* e = core::stack_at(core::g_stack_top);
        b.length = e[1];
        std::memcpy(b.chars, e + 2, b.length);
        core::stack_pop(uint16_t(b.length + 2));
        g_ring_at = saved_at;
    }
    NestedString(const NestedString&) = delete;
    NestedString& operator=(const NestedString&) = delete;
};

// The length is a single byte, so 255 characters is the limit: 200 and 55 fit, 200 and 56 raise.
// The test comes before any copying, so `into` is unchanged when the error is raised.
void append(StringValue& into, const uint8_t* chars, int n) {
    if (into.length + n > 255) raise_error(core::kErrStringTooLong);
    std::memmove(into.chars + into.length, chars, size_t(n));
    into.length = uint8_t(into.length + n);
}

// An opening bracket is not counted, since it may begin a numeric expression just as well; callers
// test for it separately. FN counts only when a string variable token follows it.
bool is_string_start(const uint8_t* p) {
    uint8_t c = p[0];
    return c == kStringLiteral || c == kStringVar || c == kStringArray ||
           (c >= kFirstStringFunction && c <= kLastStringFunction) ||
           (c == kFn && p[1] == kStringVar) || c == kDollar;
}

// One string operand appended to `into`; false when p holds none.
bool string_operand(const uint8_t*& p, StringValue& into) {
    uint8_t c = p[0];
    switch (c) {
        // A literal is its token, a length byte and the characters, so the operand takes 2 + p[1]
        // bytes.
        case kStringLiteral:
            append(into, p + 2, p[1]);
            p += 2 + p[1];
            return true;
        case kStringVar:
        case kStringArray: {
            Location loc = resolve_reference(p);
            // Only scalars are tested for assignment; an element is read as it stands.
            if (c == kStringVar && !(*loc.type() & kTypeAssigned)) raise_error(core::kErrNoSuchVariable);
            const uint8_t* cell = loc.value();
            // The cell has the length at byte 1 and the offset of the characters within the string
            // store's block at bytes 2 and 3. The offset is not looked at for an empty string.
            if (cell[1] > 0) {
                const uint8_t* chars =
                    core::block_ptr(loc.string_store, platform::get16(cell + 2));
                append(into, chars, cell[1]);
            }
            return true;
        }
        case kDollar: {
            ++p;
            // The address is a single operand, so a + after it joins strings instead of adding to
            // the address.
            ValueType t = level7(p, kTypeInteger);
            uint32_t address = uint32_t(result_as_integer(t));
            uint32_t at = workspace_linear(address);
            uint8_t chars[255];
            int n = 0;
            // The text in memory runs up to a byte 13, which is not part of the value. At most 255
            // bytes are looked at.
            while (n < 255 && platform::rd8(platform::Linear{at + uint32_t(n)}) != 13)
                chars[n] = platform::rd8(platform::Linear{at + uint32_t(n)}), ++n;
            // Reaching 255 means that none of the bytes read was 13, and the first 254 are then
            // kept. A terminator at index 254 also gives 254 characters, so this operand is never
            // longer.
            if (n == 255) n = 254;
            append(into, chars, n);
            return true;
        }
        case kOpen: {
            ++p;
            NestedString nest;
            // This is bound after NestedString has advanced the ring, so it names the new buffer
            // while `into` still names the outer one. A nested buffer holds stale text, hence the
            // length set to 0 before anything is appended.
            StringValue& inner = g_ring[g_ring_at];
            inner.length = 0;
            string_expression(p, inner);
            if (*p != kClose) raise_error(core::kErrInterpreter, 'H');
            ++p;
            append(into, inner.chars, inner.length);
            nest.end();
            return true;
        }
        default:
            break;
    }
    if ((c >= kFirstStringFunction && c <= kLastStringFunction) || (c == kFn && p[1] == kStringVar)) {
        // The handler is called with p just after the token, reads its own arguments and leaves
        // its result in `inner`. FN takes this way too, with p left on the string variable token.
        StringFunction f = g_string[c];
        ++p;
        NestedString nest;
        StringValue& inner = g_ring[g_ring_at];
        inner.length = 0;
        f(p, inner);
        append(into, inner.chars, inner.length);
        nest.end();
        return true;
    }
    if (c > kLastStringFunction && c < 0xF2) {
        screen::print_text("String expression ");
        raise_error(core::kErrInterpreter, '9');
    }
    return false;
}

// The value is added to whatever `into` holds, so callers empty it first. A missing operand is an
// error both at the start and after each +.
void string_expression(const uint8_t*& p, StringValue& into) {
    if (!string_operand(p, into)) raise_error(core::kErrInterpreter, 'H');
    while (*p == kPlus) {
        ++p;
        if (!string_operand(p, into)) raise_error(core::kErrInterpreter, 'H');
    }
}

// A string comparison as a numeric operand.
ValueType string_comparison(const uint8_t*& p, ValueType wanted) {
    StringValue& left = g_ring[g_ring_at];
    left.length = 0;
    string_expression(p, left);
    uint8_t op = *p;
    // A string with no comparison after it is a string result where a number
    // is wanted (a result statement or an argument, where either is written).
    if (op != kLess && op != kEqual && op != kGreater && op != kLessEqual && op != kNotEqual &&
        op != kGreaterEqual)
        raise_error(core::kErrTypeMismatch);
    ++p;
    // The left string waits on the control stack while the right one is read.
    uint8_t* e = core::stack_push(uint16_t(left.length + 2), core::kMarginStringSave);
    e[0] = core::kTagString;
    e[1] = left.length;
    std::memcpy(e + 2, left.chars, left.length);
    StringValue& right = g_ring[g_ring_at];
    right.length = 0;
    if (!is_string_start(p) && *p != kOpen) raise_error(core::kErrInterpreter, 'F');
    string_expression(p, right);
    const uint8_t* l = core::stack_at(core::g_stack_top);
    int ln = l[1], rn = right.length;
    int c = std::memcmp(l + 2, right.chars, size_t(ln < rn ? ln : rn));
    if (c == 0) c = ln < rn ? -1 : ln > rn ? 1 : 0;
    core::stack_pop(uint16_t(ln + 2));
    bool v;
    switch (op) {
        case kLess: v = c < 0; break;
        case kEqual: v = c == 0; break;
        case kGreater: v = c > 0; break;
        case kLessEqual: v = c <= 0; break;
        case kNotEqual: v = c != 0; break;
        default: v = c >= 0; break;
    }
    return true_false(v, wanted == kTypeReal ? kTypeReal : kTypeInteger);
}

// A lone constant or variable: what arguments of functions mostly are, and
// never worth compiled steps.
inline bool lone_operand(const uint8_t* p) {
    switch (p[0]) {
        // Level 0 means that the byte after the operand is no binary operator. That byte is at
        // p[2] after a one-byte constant and at p[3] after the three-byte operands below.
        case 1: return kLevels.level[p[2]] == 0;
        case 2:
        case kIntVar:
        case kRealVar: return kLevels.level[p[3]] == 0;
        default: return false;
    }
}

// Level 7: unary operators, brackets, constants, variables, functions.
[[gnu::noinline]] ValueType level7_slow(const uint8_t*& p, ValueType wanted) {
    uint8_t c = *p;
    switch (c) {
        case 1:
            g_acc.integer = p[1];
            p += 2;
            if (wanted == kTypeReal) return deliver_integer(g_acc.integer, wanted);
            return kTypeInteger;
        case 2: {
            int32_t v = int32_t(p[1] | p[2] << 8);
            p += 3;
            return deliver_integer(v, wanted);
        }
        case 4: {
            int32_t v = int32_t(platform::get32(p + 1));
            p += 5;
            return deliver_integer(v, wanted);
        }
        case 7: {
            uint64_t bits = 0;
            // The eight bytes follow the token low-order first, so the loop starts at the highest.
            // deliver_real is not given `wanted`: callers must go by the type returned, not the
            // one they asked for.
            for (int i = 8; i >= 1; --i) bits = bits << 8 | p[i];
            p += 9;
            return deliver_real(Real{bits});
        }
        case kHex: {
            // A count byte precedes the digits' bytes, which are stored low-order first: a count
            // of 2 with bytes 34 and 12 hex gives 1234 hex.
            int n = p[1];
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i) v = v << 8 | p[2 + i];
            p += 2 + n;
            return deliver_integer(int32_t(v), wanted);
        }
        case kIntVar: {
            const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
            uint16_t ref = platform::get16(p + 1);
            // The byte at the reference is the distance from there to the type byte, and the value
            // follows the type byte. With 5 stored at ref, the type is at ref + 5 and the value at
            // ref + 6.
            const uint8_t* type = vars + ref + vars[ref];
            // level7 has already dealt with assigned scalars, so a variable that it passes on
            // fails this test and raises the error.
            if (!(*type & kTypeAssigned)) raise_error(core::kErrNoSuchVariable);
            p += 3;
            return deliver_integer(int32_t(platform::get32(type + 1)), wanted);
        }
        case kRealVar: {
            const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
            uint16_t ref = platform::get16(p + 1);
            const uint8_t* type = vars + ref + vars[ref];
            if (!(*type & kTypeAssigned)) raise_error(core::kErrNoSuchVariable);
            p += 3;
            uint64_t bits = 0;
            for (int i = 8; i >= 1; --i) bits = bits << 8 | type[i];
            return deliver_real(Real{bits});
        }
        case kIntArray: {
            Location loc = resolve_reference(p);
            return deliver_integer(int32_t(platform::get32(loc.value())), wanted);
        }
        case kRealArray: {
            Location loc = resolve_reference(p);
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = bits << 8 | loc.value()[i];
            return deliver_real(Real{bits});
        }
        case kOpen: {
            ++p;
            // A bracket is an expression of its own, which may have steps.
            ValueType t = lone_operand(p) ? kTypeNone : run_compiled(p, wanted);
            // This relies on kTypeNone being zero: no type from run_compiled, or a lone operand,
            // means the bracket is still to be interpreted.
            if (!t) t = level1(p, wanted);
            if (*p != kClose) raise_error(core::kErrInterpreter, 'A');
            ++p;
            return t;
        }
        case kMinus: {
            // The sign applies to one operand only and so binds tighter than any binary operator:
            // -2^2 reads -2 first and gives 4. The integer is negated as unsigned, so the lowest
            // integer wraps to itself without signed overflow.
            ++p;
            ValueType t = level7(p, wanted);
            if (t == kTypeReal)
                g_acc.real = real_negate(g_acc.real);
            else
                g_acc.integer = int32_t(0u - uint32_t(g_acc.integer));
            return t;
        }
        case kPlus: ++p; return level7(p, wanted);
        case kNot: {
            ++p;
            ValueType t = level7(p, wanted);
            // A real is inverted as an integer and converted back, so the result keeps the
            // operand's type.
            if (t == kTypeReal) {
                g_acc.real = integer_to_real(~real_to_integer(g_acc.real));
                return kTypeReal;
            }
            g_acc.integer = ~g_acc.integer;
            return kTypeInteger;
        }
        case kQuery:
        case kPling: {
            ++p;
            ValueType t = level7(p, kTypeInteger);
            return fetch_indirect(c, t);
        }
        default: break;
    }
    // A string in a numeric place can only be the left side of a comparison. This also takes FN
    // with a string variable, so the FN that reaches the table below is numeric.
    if (is_string_start(p)) return string_comparison(p, wanted);
    if (c >= 0xA8 && c <= kFn) {
        ++p;
        return g_numeric[c](p, wanted);
    }
    // No operand here: p is not moved, and the caller decides whether that is an error.
    return kTypeNone;
}


// Level 7 fast path: constants and assigned scalar variables need no call
// and no saved registers; everything else goes to level7_slow.
[[gnu::always_inline]] inline ValueType level7(const uint8_t*& p, ValueType wanted) {
    // The work is done on a copy, so p still points at the operand when an unassigned variable
    // breaks out to level7_slow, which raises the error.
    const uint8_t* q = p;
    switch (q[0]) {
        case 1:
            p = q + 2;
            return deliver_integer(q[1], wanted);
        case 2:
            p = q + 3;
            return deliver_integer(int32_t(q[1] | q[2] << 8), wanted);
        case kIntVar: {
            const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
            const uint16_t ref = platform::get16(q + 1);
            const uint8_t* type = vars + ref + vars[ref];
            if (!(*type & kTypeAssigned)) break;
            p = q + 3;
            return deliver_integer(int32_t(platform::get32(type + 1)), wanted);
        }
        case kRealVar: {
            const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
            const uint16_t ref = platform::get16(q + 1);
            const uint8_t* type = vars + ref + vars[ref];
            if (!(*type & kTypeAssigned)) break;
            p = q + 3;
            uint64_t bits;
            std::memcpy(&bits, type + 1, 8);  // little-endian host
            return deliver_real(Real{bits});
        }
        default: break;
    }
    return level7_slow(p, wanted);
}

// Logical operators: both sides as integers, real when the right one was.
ValueType logical(uint8_t op, int32_t a, ValueType rt) {
    int32_t b = result_as_integer(rt);
    // Both sides have been evaluated in full by now; there is no short cut for a left side that
    // already settles the result. For example 12 AND 10 is 8, and 6 EOR 3 is 5.
    int32_t r = op == kAnd ? (a & b) : op == kOr ? (a | b) : (a ^ b);
    if (rt == kTypeReal) {
        g_acc.real = integer_to_real(r);
        return kTypeReal;
    }
    g_acc.integer = r;
    return kTypeInteger;
}

// Returns -1, 0 or 1 for the left value against the accumulator. Integers are compared, not
// subtracted, since a difference could overflow. `result` is the type in which the truth value is
// to be given.
int compare_values(ValueType lt, int32_t li, Real lr, ValueType rt, ValueType& result) {
    if (lt == kTypeInteger && rt == kTypeInteger) {
        result = kTypeInteger;
        return li < g_acc.integer ? -1 : li > g_acc.integer ? 1 : 0;
    }
    result = kTypeReal;
    return real_compare(lt == kTypeReal ? lr : integer_to_real(li), result_as_real(rt));
}

// The binary levels by precedence climbing: an operand, then every operator
// of level `lowest` or above, left to right, each right operand read at the
// next higher level. Equivalent to one function per level, without the calls.
ValueType binary_rest(const uint8_t*& p, ValueType t, int lowest);
ValueType binary_step(const uint8_t*& p, uint8_t op, int level, ValueType lt);

// A lone operand returns from here without a further call. In 1+2*3 the + (level 4) has its right
// side read with `lowest` 5, which takes in the * (level 5): 2*3 gives 6 first, then 1+6 gives 7.
[[gnu::always_inline]] inline ValueType binary(const uint8_t*& p, ValueType wanted, int lowest) {
    ValueType t = level7(p, wanted);
    const int level = kLevels.level[*p];
    if (level < lowest || level == 0) return t;
    return binary_rest(p, t, lowest);
}

// A right operand that needs no evaluation: a constant or an assigned
// integer or real scalar, read straight from the text or the variable.
struct Leaf {
    ValueType type;
    int32_t integer;
    Real real;  // also the integer as a real, for a one-byte constant
};

// The one-byte constants as reals, so that a real beside such a constant
// needs no conversion.
struct ByteReals {
    Real value[256];
    constexpr ByteReals() : value{} {
        for (int i = 0; i < 256; ++i) value[i] = integer_to_real(i);
    }
};
// Built at compile time, which needs integer_to_real to be usable in constant expressions.
constexpr ByteReals kByteReals;
[[gnu::always_inline]] inline bool read_leaf(const uint8_t*& q, Leaf& r) {
    switch (q[0]) {
        // Only this case fills in the real form of an integer. The other integer leaves have zero
        // bits there, which apply_leaf takes as not yet converted.
        case 1: r = {kTypeInteger, q[1], kByteReals.value[q[1]]}; q += 2; return true;
        case 2: r = {kTypeInteger, int32_t(q[1] | q[2] << 8), {}}; q += 3; return true;
        case 4: r = {kTypeInteger, int32_t(platform::get32(q + 1)), {}}; q += 5; return true;
        case 7: {
            uint64_t bits;
            std::memcpy(&bits, q + 1, 8);  // little-endian host
            r = {kTypeReal, 0, Real{bits}};
            q += 9;
            return true;
        }
        case kIntVar:
        case kRealVar: {
            const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
            const uint16_t ref = platform::get16(q + 1);
            const uint8_t* type = vars + ref + vars[ref];
            // Refusing an unassigned variable, with q not moved, leaves it to the general path,
            // which raises the error.
            if (!(*type & kTypeAssigned)) return false;
            if (q[0] == kIntVar) {
                r = {kTypeInteger, int32_t(platform::get32(type + 1)), {}};
            } else {
                uint64_t bits;
                std::memcpy(&bits, type + 1, 8);
                r = {kTypeReal, 0, Real{bits}};
            }
            q += 3;
            return true;
        }
        default: return false;
    }
}

// Applies a comparison, + - or * / to the left value (lt, li/lr) and a leaf,
// with the results the general path gives when the leaf is evaluated in the
// wanted type lt: an integer leaf beside a real left value becomes that real.
[[gnu::always_inline]] inline ValueType apply_leaf(uint8_t op, int level, ValueType lt, int32_t li,
                                                   Real lr, const Leaf& r) {
    // Two integers stay integers except under /, which gives a real: 7/2 is 3.5. MOD and DIV share
    // level 5 but must not come here, as the default case would treat them as a division.
    if (lt == kTypeInteger && r.type == kTypeInteger) {
        switch (level) {
            case 3: return true_false(comparison_holds(op, li < r.integer ? -1 : li > r.integer ? 1 : 0),
                                      kTypeInteger);
            case 4:
                g_acc.integer = op == kPlus ? checked_add(li, r.integer) : checked_sub(li, r.integer);
                return kTypeInteger;
            default:
                if (op == kTimes) {
                    g_acc.integer = checked_mul(li, r.integer);
                    return kTypeInteger;
                }
                g_acc.real = real_div(integer_to_real(li), integer_to_real(r.integer));
                return kTypeReal;
        }
    }
    const Real a = lt == kTypeReal ? lr : integer_to_real(li);
    // Zero bits in an integer leaf lead to a conversion of r.integer. The constant 0 comes out
    // right either way, at worst by being converted again.
    const Real b = r.type == kTypeReal || r.real.bits ? r.real : integer_to_real(r.integer);
    switch (level) {
        case 3: return true_false(comparison_holds(op, real_compare(a, b)), kTypeReal);
        case 4: g_acc.real = op == kPlus ? real_plus(a, b) : real_minus(a, b); return kTypeReal;
        default: g_acc.real = op == kTimes ? real_mul(a, b) : real_div(a, b); return kTypeReal;
    }
}

// One operator whose right operand needs evaluating: the left value waits in
// an operand entry on the control stack while the right one is read.
[[gnu::noinline]] ValueType binary_step(const uint8_t*& p, uint8_t op, int level, ValueType lt) {
    // Reading the right operand overwrites the accumulators, so the left value is copied first.
    // Only the copy that matches lt means anything.
    const int32_t li = g_acc.integer;
    const Real lr = g_acc.real;
    switch (level) {
        case 6:
            if (op == kPower) {
                // The exponent is a single operand, so powers group from the left: 2^3^2 is 8^2,
                // which is 64.
                Real base = result_as_real(lt);
                push_real(base);
                ValueType rt = level7(p, kTypeReal);
                pop_value(kTypeReal);
                g_acc.real = power(base, result_as_real(rt));
                return kTypeReal;
            } else {
                // A binary ? or ! adds its two sides and fetches from the sum: with A% holding
                // 100, A%?3 reads the byte at 104 less 1, that is 103.
                push_value(lt);
                ValueType rt = level7(p, lt);
                pop_value(lt);
                return fetch_indirect(op, add_values(kPlus, lt, li, lr, rt));
            }
        case 5:
            if (op == kMod || op == kDiv) {
                // The left side becomes an integer before it is pushed, so the entry is always the
                // five-byte one whatever lt was.
                int32_t a = result_as_integer(lt);
                push_integer(a);
                ValueType rt = binary(p, kTypeInteger, 6);
                pop_value(kTypeInteger);
                g_acc.integer = divide_integers(op, a, result_as_integer(rt));
                return kTypeInteger;
            } else {
                push_value(lt);
                ValueType rt = binary(p, lt, 6);
                pop_value(lt);
                if (op == kTimes && lt == kTypeInteger && rt == kTypeInteger) {
                    g_acc.integer = checked_mul(li, g_acc.integer);
                    return kTypeInteger;
                }
                Real a = lt == kTypeReal ? lr : integer_to_real(li);
                Real b = result_as_real(rt);
                g_acc.real = op == kTimes ? real_mul(a, b) : real_div(a, b);
                return kTypeReal;
            }
        case 4: {
            push_value(lt);
            // The right side is read from level 5 up, so a following + or - is left to the loop in
            // binary_rest and grouping is from the left.
            ValueType rt = binary(p, lt, 5);
            pop_value(lt);
            return add_values(op, lt, li, lr, rt);
        }
        case 3: {
            push_value(lt);
            // Arithmetic on the right is finished before comparing. A second comparison takes the
            // first one's truth value as its left side: 3>2>1 becomes -1>1, which is 0.
            ValueType rt = binary(p, lt, 4);
            pop_value(lt);
            ValueType result;
            int c = compare_values(lt, li, lr, rt, result);
            return true_false(comparison_holds(op, c), result);
        }
        default: {  // 2 AND, 1 OR EOR
            int32_t a = result_as_integer(lt);
            push_value(lt);
            // AND reads its right side from level 3 up, so comparisons are complete before they
            // are combined; OR and EOR read from level 2, so AND binds tighter than they do.
            ValueType rt = binary(p, lt, level + 1);
            pop_value(lt);
            return logical(op, a, rt);
        }
    }
}

// The operators after the first operand, with the accumulators holding it.
[[gnu::noinline]] ValueType binary_rest(const uint8_t*& p, ValueType t, int lowest) {
    // On each turn the accumulator for type t holds the result so far, which is the left value of
    // the next operator.
    for (;;) {
        const uint8_t op = *p;
        const int level = kLevels.level[op];
        if (level < lowest || level == 0) return t;
        // A leaf right operand with no tighter operator after it needs no
        // operand entry; the stack is still checked as the push would.
        if (level >= 3 && level <= 5) {
            const uint8_t* q = p + 1;
            Leaf r;
            // An operator of equal level may follow, as grouping is from the left: 8-3-2 gives 5,
            // then 3. In 8-3*2 the * is tighter than the -, so the leaf is refused and binary_step
            // evaluates 3*2 first.
            if (read_leaf(q, r) && kLevels.level[*q] <= level) {
                if (core::g_stack_top <= core::kMarginCall) core::extend_control_stack();
                // p moves only once the leaf is accepted; otherwise it is still on the operator
                // for the general path below.
                p = q;
                if (op == kMod || op == kDiv) {
                    const int32_t a = result_as_integer(t);
                    const int32_t b = r.type == kTypeReal ? real_to_integer(r.real) : r.integer;
                    g_acc.integer = divide_integers(op, a, b);
                    t = kTypeInteger;
                } else {
                    t = apply_leaf(op, level, t, g_acc.integer, g_acc.real, r);
                }
                continue;
            }
        }
        ++p;
        t = binary_step(p, op, level, t);
    }
}

ValueType level1(const uint8_t*& p, ValueType wanted) { return binary(p, wanted, 1); }

[[noreturn]] ValueType not_written(const uint8_t*&, ValueType) { core::no_action(0); }
[[noreturn]] void string_not_written(const uint8_t*&, StringValue&) { core::no_action(0); }

// The constructor overwrites both tables, so functions have to be installed after it has run.
struct InstallDefaults {
    InstallDefaults() {
        for (auto& f : g_numeric) f = not_written;
        for (auto& f : g_string) f = string_not_written;
    }
} g_install_defaults;

}  // namespace

// Reads one operand and leaves p at any binary operator after it.
ValueType evaluate_operand(const uint8_t*& p, ValueType wanted) { return level7(p, wanted); }

ValueType evaluate_interpreted(const uint8_t*& p, ValueType wanted) {
    const uint8_t* start = p;
    ValueType t = binary(p, wanted, 1);
    // p may have moved even though no operand was found, for instance past a unary sign, so it is
    // put back to the start.
    if (t == kTypeNone) p = start;
    return t;
}

int32_t evaluate_int32(const uint8_t*& p) {
    // A lone operand goes straight to the interpreter, as looking for compiled steps would gain
    // nothing.
    ValueType t = lone_operand(p) ? evaluate_interpreted(p, kTypeInteger) : evaluate(p, kTypeInteger);
    if (t == kTypeNone) raise_error(core::kErrSyntax);
    return result_as_integer(t);
}

Real evaluate_real(const uint8_t*& p) {
    ValueType t = evaluate(p, kTypeReal);
    if (t == kTypeNone) raise_error(core::kErrSyntax);
    return result_as_real(t);
}

// A line number is its token and a 16-bit value, three bytes in all. Any other expression keeps
// only its low 16 bits: 65537 gives 1 and -1 gives 65535.
uint16_t evaluate_integer(const uint8_t*& p) {
    if (*p == kLineNumber) {
        uint16_t n = platform::get16(p + 1);
        p += 3;
        return n;
    }
    return uint16_t(evaluate_int32(p));
}

// Works on an offset into the text instead of a pointer, and returns the full 32 bits. `position`
// is written only after the evaluation, so an error leaves it at the start of the expression.
int32_t evaluate_integer(uint16_t& position) {
    const uint8_t* p = core::g_text + position;
    int32_t v;
    if (*p == kLineNumber) {
        v = platform::get16(p + 1);
        p += 3;
    } else {
        v = evaluate_int32(p);
    }
    position = uint16_t(p - core::g_text);
    return v;
}

bool evaluate_string(const uint8_t*& p) {
    if (!is_string_start(p) && *p != kOpen) return false;
    StringValue& into = g_ring[g_ring_at];
    into.length = 0;
    const uint8_t* start = p;
    if (*p == kOpen) {
        // A bracket may hold a numeric expression: look at what it starts with.
        const uint8_t* q = p;
        while (*q == kOpen) ++q;
        // The first byte after all the brackets decides: ((A$)) is taken as a string, while
        // ((1+2)) returns false with p unmoved so that the caller can read it as a number.
        if (!is_string_start(q)) {
            p = start;
            return false;
        }
    }
    string_expression(p, into);
    return true;
}

// The reference names a ring buffer, so the text lasts only until the next string evaluation
// reuses it.
StringValue& current_string() { return g_ring[g_ring_at]; }
// The bytes a NestedString would push at this moment: the length of the next buffer's old contents
// plus the tag and length bytes.
int nested_save_size() { return g_ring[(g_ring_at + 1) & 3].length + 2; }

void install_numeric_function(uint8_t token, NumericFunction f) { g_numeric[token] = f; }
NumericFunction numeric_function(uint8_t token) { return g_numeric[token]; }
void install_string_function(uint8_t token, StringFunction f) { g_string[token] = f; }

// An evaluation abandoned by an error never reaches NestedString::end(), which leaves the ring
// index advanced; this sets it back. Emptying the buffers also makes the next nested saves only
// two bytes long.
void reset_evaluator() {
    g_ring_at = 0;
    for (StringValue& b : g_ring) b.length = 0;
}

}  // namespace values
