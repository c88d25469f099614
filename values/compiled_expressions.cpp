// Compiled expressions: the compiler from tokenised text to typed steps, the
// store of steps, and the step loop.
#include "values/compiled_expressions.hpp"

#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/workspace.hpp"
#include "program/text_scan.hpp"
#include "program/tokens.hpp"
#include "values/compiled_strings.hpp"
#include "values/evaluator.hpp"
#include "values/math.hpp"
#include "values/operators.hpp"
#include "values/variables.hpp"

namespace values {
namespace compiled {

CompiledEntry g_entries[1 << kEntryBits];

namespace {

using namespace codes;

constexpr uint8_t kFirstNumericFunction = 0xA8;

// The machine: a value register (the left operand and every result), a
// right register for an operand read straight into it, and a stack of
// values waiting for their right operand. Integers sit in the low 32 bits,
// reals as their bit patterns.
//
// An expression that calls FN keeps the evaluator's operand entries on the
// control stack as well (push_entry, pop_entry; mirror_entry and drop_entry
// where the evaluator holds one around a leaf, check_stack where it only
// checks the room), so that the function's body, and any error after it, see
// the stack the evaluator would have. Without a call those steps are the
// plain push and pop, and the checks are left to the margin.
//
// An operator of two integers comes in three forms: with the right register
// (name), with a constant (name_c) or an integer variable (name_v) as its
// right operand; one of two reals in four: the right register, a constant,
// a real variable (name_r) or an integer variable converted (name_i).
#define INT_OPERATOR(X, name) X(name) X(name##_c) X(name##_v)
#define REAL_OPERATOR(X, name) X(name) X(name##_c) X(name##_r) X(name##_i)
#define STEP_OPS(X)                                                                     \
    X(load_constant) X(load_int_var) X(load_int_var_as_real) X(load_real_var)          \
    X(load_int_element) X(load_int_element_as_real) X(load_real_element)                \
    X(right_constant) X(right_int_var) X(right_int_var_as_real) X(right_real_var)       \
    X(right_int_element) X(right_int_element_as_real) X(right_real_element)             \
    X(push) X(pop) X(left_to_real) X(right_to_real) X(left_to_integer) X(right_to_integer) \
    INT_OPERATOR(X, add_int) INT_OPERATOR(X, sub_int) INT_OPERATOR(X, mul_int)          \
    X(mod_int) X(div_int) X(and_int) X(or_int) X(eor_int)                               \
    REAL_OPERATOR(X, add_real) REAL_OPERATOR(X, sub_real) REAL_OPERATOR(X, mul_real)    \
    REAL_OPERATOR(X, div_real) X(pow_real) X(scale_real)                                \
    INT_OPERATOR(X, equal_int) INT_OPERATOR(X, not_equal_int) INT_OPERATOR(X, less_int) \
    INT_OPERATOR(X, greater_int) INT_OPERATOR(X, less_equal_int)                        \
    INT_OPERATOR(X, greater_equal_int)                                                  \
    REAL_OPERATOR(X, equal_real) REAL_OPERATOR(X, not_equal_real)                       \
    REAL_OPERATOR(X, less_real) REAL_OPERATOR(X, greater_real)                          \
    REAL_OPERATOR(X, less_equal_real) REAL_OPERATOR(X, greater_equal_real)              \
    X(negate_int) X(negate_real) X(not_int) X(not_real)                                 \
    X(real_routine) X(abs_int) X(abs_real) X(sgn_int) X(sgn_real) X(len_string) X(asc_string) \
    X(check_stack) X(push_entry) X(pop_entry) X(mirror_entry) X(drop_entry)             \
    X(call_fn_int) X(call_fn_real) X(enter_calls) X(end_int) X(end_real)

enum Op : uint8_t {
#define ENUMERATOR(name) name,
    STEP_OPS(ENUMERATOR)
#undef ENUMERATOR
    kOpCount
};

// The forms of an operator as offsets from its first.
enum OperatorForm : uint8_t { kWithRight = 0, kWithConstant = 1, kWithVar = 2, kWithIntVar = 3 };
constexpr bool is_int_operator(uint8_t op) {
    switch (op) {
        case add_int: case sub_int: case mul_int: case equal_int: case not_equal_int:
        case less_int: case greater_int: case less_equal_int: case greater_equal_int:
            return true;
        default: return false;
    }
}
constexpr bool is_real_operator(uint8_t op) {
    switch (op) {
        case add_real: case sub_real: case mul_real: case div_real: case equal_real:
        case not_equal_real: case less_real: case greater_real: case less_equal_real:
        case greater_equal_real:
            return true;
        default: return false;
    }
}

// A step as the compiler makes it, and as it is run: the address of the
// code that does it in place of its op.
struct Step {
    uint8_t op;
    uint64_t imm;  // a constant, a record offset, a routine or a text address
};
struct ThreadedStep {
    const void* code;
    uint64_t imm;
};

constexpr int kMaxSteps = 240;
constexpr int kMaxDepth = 32;
constexpr size_t kStoreLimit = 1 << 16;
size_t g_store_limit = kStoreLimit;

// The store of steps, emptied when the text changes; index 0 and 1 are the
// two marks an entry's code can hold instead of an index.
std::vector<ThreadedStep> g_store;
// The step loop's code addresses by op, for steps without calls and with;
// known once each loop has run with code 0.
const void* const* g_code_of[2] = {nullptr, nullptr};
uint32_t g_store_generation = 0;
// FN calls made from steps and not yet returned: while there are any, the
// store keeps every step where it is, since runs outside are part-way
// through theirs.
int g_active_calls = 0;
// FN by the evaluator's handler, for the call steps when none is installed.
uint64_t call_by_handler(const uint8_t* p, ValueType wanted) {
    return numeric_function(kFn)(p, wanted) == kTypeReal ? g_acc.real.bits : uint32_t(g_acc.integer);
}
CallHandler g_call_handler = call_by_handler;

// Steps for one expression, or nothing.
class Compiler {
public:
    explicit Compiler(const uint8_t* p) : p_(p) {}

    // The whole expression; false when it is not one the steps can do.
    // A lone operand is as quick in the evaluator, unless `lone` (for a
    // statement run without the evaluator).
    bool expression(ValueType wanted, bool lone = false) {
        ValueType t;
        if (!binary(wanted, 1, t)) return false;
        emit(t == kTypeReal ? end_real : end_int);
        return ok_ && count_ > (lone ? 1 : 2);
    }
    const uint8_t* end() const { return p_; }
    const Step* steps() const { return steps_; }
    int count() const { return count_; }
    // The control stack top above which no check of the evaluator's would
    // extend the stack.
    uint32_t margin() const {
        return operators_ && !calls_ ? core::kMarginCall + uint32_t(deepest_check_) : 0;
    }
    // FN calls in the expression. With calls the steps hold what the
    // evaluator holds, and nothing may leave the run once a call is made: no
    // variable or element after the first call (an unassigned one would have
    // to raise the evaluator's error there), and no conversion to an integer
    // (the evaluator makes that of a left value before its check of the stack).
    int calls() const { return calls_; }
    bool callable() const { return !after_call_ && !integer_conversion_; }

private:
    enum Leaf { kNone, kConstInt, kConstReal, kIntVar_, kRealVar_, kIntElement, kRealElement };

    void emit(uint8_t op, uint64_t imm = 0) {
        if (op == left_to_integer || op == right_to_integer) integer_conversion_ = true;
        if (count_ == kMaxSteps) {
            ok_ = false;
            return;
        }
        steps_[count_++] = Step{op, imm};
    }

    // The subscripts of a reference of one or two of them in the forms the
    // element fast path takes (detail::simple_element).
    static bool simple_subscripts_syntax(const uint8_t* q, const uint8_t*& after) {
        constexpr uint8_t kComma = 0x3C;
        const uint8_t* end = nullptr;
        if (q[3] == 1) {
            end = detail::simple_subscript_shape(q + 4, kClose);
        } else if (q[3] == 2) {
            if (const uint8_t* second = detail::simple_subscript_shape(q + 4, kComma))
                end = detail::simple_subscript_shape(second, kClose);
        }
        if (!end) return false;
        after = end;
        return true;
    }

    // The operand at q when it needs no evaluation of its own: its kind, its
    // value or record, and where it ends.
    static Leaf leaf(const uint8_t* q, const uint8_t*& after, uint64_t& value, uint16_t& ref) {
        switch (q[0]) {
            case 1: value = q[1]; after = q + 2; return kConstInt;
            case 2: value = uint32_t(q[1] | q[2] << 8); after = q + 3; return kConstInt;
            case 4: value = platform::get32(q + 1); after = q + 5; return kConstInt;
            case 7: value = platform::get64(q + 1); after = q + 9; return kConstReal;
            case kHex: {
                const int n = q[1];
                uint32_t v = 0;
                for (int i = n - 1; i >= 0; --i) v = v << 8 | q[2 + i];
                value = v;
                after = q + 2 + n;
                return kConstInt;
            }
            case kIntVar:
            case kRealVar:
                ref = platform::get16(q + 1);
                after = q + 3;
                return q[0] == kIntVar ? kIntVar_ : kRealVar_;
            case kIntArray:
            case kRealArray:
                if (!simple_subscripts_syntax(q, after)) return kNone;
                value = detail::element_code(q);  // or the text, for the forms it does not code
                if (!value) value = uint64_t(reinterpret_cast<uintptr_t>(q));
                return q[0] == kIntArray ? kIntElement : kRealElement;
            default: return kNone;
        }
    }

    // Emits the load of a leaf into the value register (right = false) or
    // the right register, delivered in the wanted type; returns its type.
    ValueType load(Leaf kind, uint64_t value, uint16_t ref, ValueType wanted, bool right) {
        const bool real = wanted == kTypeReal;
        if (calls_ && kind != kConstInt && kind != kConstReal) after_call_ = true;
        const uint8_t base = right ? right_constant : load_constant;
        switch (kind) {
            case kConstInt:
                emit(base, real ? integer_to_real(int32_t(uint32_t(value))).bits : uint64_t(uint32_t(value)));
                return real ? kTypeReal : kTypeInteger;
            case kConstReal: emit(base, value); return kTypeReal;
            case kIntVar_:
                emit(uint8_t(base + (real ? load_int_var_as_real : load_int_var)), ref);
                return real ? kTypeReal : kTypeInteger;
            case kRealVar_: emit(uint8_t(base + load_real_var), ref); return kTypeReal;
            case kIntElement:
                emit(uint8_t(base + (real ? load_int_element_as_real : load_int_element)), value);
                return real ? kTypeReal : kTypeInteger;
            default: emit(uint8_t(base + load_real_element), value); return kTypeReal;
        }
    }

    // One operand into the value register (the evaluator's level 7).
    bool operand(ValueType wanted, ValueType& t) {
        const uint8_t* after = p_;
        uint64_t value = 0;
        uint16_t ref = 0;
        const Leaf kind = leaf(p_, after, value, ref);
        if (kind != kNone) {
            t = load(kind, value, ref, wanted, false);
            p_ = after;
            return true;
        }
        switch (*p_) {
            case kOpen:
                ++p_;
                if (!binary(wanted, 1, t) || *p_ != kClose) return false;
                ++p_;
                return true;
            case kMinus:
                ++p_;
                if (!operand(wanted, t)) return false;
                emit(t == kTypeReal ? negate_real : negate_int);
                return true;
            case kPlus: ++p_; return operand(wanted, t);
            case kFn: return function_call(wanted, t);
            case kNot:
                ++p_;
                if (!operand(wanted, t)) return false;
                emit(t == kTypeReal ? not_real : not_int);
                return true;
            default: return *p_ >= kFirstNumericFunction && *p_ <= kFn && function(wanted, t);
        }
    }

    // LEN and ASC of a bracketed sum of string parts: the parts build the
    // string in the current buffer, as the handler leaves it, with the stack
    // top the evaluator has there (below this run's operand entries).
    bool string_function(ValueType wanted, ValueType& t) {
        const uint8_t op = *p_ == program::tokens::kLen ? len_string : asc_string;
        if (p_[1] != kOpen || compiled_strings::making_parts()) return false;
        const uint8_t* end = nullptr;
        const uint32_t code = compiled_strings::compile_argument(p_ + 2, end);
        if (code <= compiled_strings::kSeenOnce || *end != kClose) return false;
        if (calls_) after_call_ = true;
        emit(op, code | uint64_t(entries_) << 32);
        p_ = end + 1;
        t = kTypeInteger;
        if (wanted == kTypeReal) {
            emit(left_to_real);
            t = kTypeReal;
        }
        return true;
    }

    // A mathematical function without side effects, as its handler computes
    // it: the same argument, in the same wanted type, the same result.
    bool function(ValueType wanted, ValueType& t) {
        if (*p_ == program::tokens::kLen || *p_ == program::tokens::kAsc) return string_function(wanted, t);
        const MathFunction f = math_function_of(numeric_function(*p_));
        ValueType at;
        switch (f.kind) {
            case MathFunction::kRealRoutine:
                ++p_;
                if (!operand(kTypeReal, at)) return false;
                if (at != kTypeReal) emit(left_to_real);
                emit(real_routine, uint64_t(reinterpret_cast<uintptr_t>(f.routine)));
                t = kTypeReal;
                return true;
            case MathFunction::kPi:
                ++p_;
                emit(load_constant, kRealPi.bits);
                t = kTypeReal;
                return true;
            case MathFunction::kInt:
            case MathFunction::kSgn:
                ++p_;
                if (!operand(wanted, at)) return false;
                if (f.kind == MathFunction::kSgn)
                    emit(at == kTypeReal ? sgn_real : sgn_int);
                else if (at == kTypeReal)
                    emit(left_to_integer);
                t = kTypeInteger;
                if (wanted == kTypeReal) {
                    emit(left_to_real);
                    t = kTypeReal;
                }
                return true;
            case MathFunction::kAbs:
                ++p_;
                if (!operand(wanted, t)) return false;
                emit(t == kTypeReal ? abs_real : abs_int);
                return true;
            default: return false;
        }
    }

    // Just after the ")" that closes the bracketed arguments at q, when
    // they are made only of codes whose opening brackets can be seen:
    // operands, operators, FN and the functions that compile (a keyword such
    // as MID$( holds its own bracket, as an element's reference does, which
    // is counted). Null for any other code.
    static const uint8_t* end_of_arguments(const uint8_t* q) {
        constexpr uint8_t kComma = 0x3C;
        int depth = 0;
        for (;; q += program::code_length(q)) {
            const uint8_t c = *q;
            switch (c) {
                case kOpen:
                case kIntArray:
                case kRealArray:
                case kStringArray: ++depth; continue;
                case kClose:
                    if (--depth == 0) return q + 1;
                    continue;
                case 0x01: case 0x02: case 0x04: case 0x07: case kHex: case kStringLiteral:
                case kIntVar: case kRealVar: case kStringVar: case kComma: case kNot: case kFn:
                    continue;
                case kQuery: case kPling: case kDollar: return nullptr;
                default:
                    if (kLevels.level[c] != 0) continue;
                    if (c >= kFirstNumericFunction && c < kFn &&
                        math_function_of(numeric_function(c)).kind != MathFunction::kNone)
                        continue;
                    return nullptr;
            }
        }
    }

    // FN with a numeric name: the handler does the call, its arguments and
    // its errors, from the byte after FN, as the evaluator's level 7 does; the
    // result is an integer for an integer function when an integer is wanted.
    bool function_call(ValueType wanted, ValueType& t) {
        const uint8_t* q = p_ + 1;
        if (q[0] != kIntVar && q[0] != kRealVar) return false;
        const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
        const uint16_t ref = platform::get16(q + 1);
        if (ref >= core::block_used(core::kVariablesBlock)) return false;
        const uint8_t kind = vars[uint16_t(ref + vars[ref])] & kKindMask;
        if (kind != (q[0] == kIntVar ? kKindInteger : kKindReal)) return false;
        const uint8_t* after = q + 3;
        if (*after == kOpen && !(after = end_of_arguments(after))) return false;
        emit(wanted == kTypeReal ? call_fn_real : call_fn_int, uint64_t(reinterpret_cast<uintptr_t>(q)));
        ++calls_;
        t = kind == kKindReal || wanted == kTypeReal ? kTypeReal : kTypeInteger;
        p_ = after;
        return true;
    }

    // The right operand of an operator of this level: straight into the right
    // register when it is a leaf that ends the operand, otherwise evaluated
    // in the value register with the left value waiting on the stack.
    //
    // The evaluator checks the control stack at every operator and keeps the
    // left value there in an operand entry of `entry` bytes while it reads
    // the right operand (a leaf it may read without one, and no check comes
    // while it does): the most held at a check is recorded.
    bool right(ValueType wanted, int level, uint8_t entry, ValueType& rt) {
        if (entries_ > deepest_check_) deepest_check_ = entries_;
        const uint8_t* after = p_;
        uint64_t value = 0;
        uint16_t ref = 0;
        const Leaf kind = leaf(p_, after, value, ref);
        if (kind != kNone && (level == 6 || kLevels.level[*after] <= level)) {
            // The evaluator reads a constant (not a hex one) or a scalar at
            // levels 3 to 5 without an operand entry; any other leaf has one.
            const bool bare = level >= 3 && level <= 5 && *p_ != kHex &&
                              kind != kIntElement && kind != kRealElement;
            emit(bare ? check_stack : mirror_entry, entry);
            rt = load(kind, value, ref, wanted, true);
            if (!bare) emit(drop_entry, entry);
            p_ = after;
            return true;
        }
        emit(push_entry, entry);
        if (++depth_ > kMaxDepth) return false;
        entries_ += entry;
        const bool done = level == 6 ? operand(wanted, rt) : binary(wanted, level + 1, rt);
        entries_ -= entry;
        emit(pop_entry, entry);
        --depth_;
        return done;
    }

    static uint8_t entry_of(ValueType t) { return t == kTypeReal ? 9 : 5; }

    void to_reals(ValueType lt, ValueType rt) {
        if (lt != kTypeReal) emit(left_to_real);
        if (rt != kTypeReal) emit(right_to_real);
    }

    static uint8_t comparison(uint8_t op, bool real) {
        switch (op) {
            case kEqual: return real ? equal_real : equal_int;
            case kNotEqual: return real ? not_equal_real : not_equal_int;
            case kLess: return real ? less_real : less_int;
            case kGreater: return real ? greater_real : greater_int;
            case kLessEqual: return real ? less_equal_real : less_equal_int;
            default: return real ? greater_equal_real : greater_equal_int;
        }
    }

    // An operand and every operator of level `lowest` or above after it, by
    // the evaluator's precedence climbing and its rules for types.
    bool binary(ValueType wanted, int lowest, ValueType& t) {
        if (!operand(wanted, t)) return false;
        for (;;) {
            const uint8_t op = *p_;
            const int level = kLevels.level[op];
            if (level < lowest || level == 0) return ok_;
            if (op == kQuery || op == kPling) return false;
            ++p_;
            ++operators_;
            ValueType rt;
            switch (level) {
                case 6:
                    if (t != kTypeReal) emit(left_to_real);
                    if (!right(kTypeReal, 6, 9, rt)) return false;
                    if (rt != kTypeReal) emit(right_to_real);
                    emit(pow_real);
                    t = kTypeReal;
                    break;
                case 5:
                    if (op == kMod || op == kDiv) {
                        if (t == kTypeReal) emit(left_to_integer);
                        if (!right(kTypeInteger, 5, 5, rt)) return false;
                        if (rt == kTypeReal) emit(right_to_integer);
                        emit(op == kMod ? mod_int : div_int);
                        t = kTypeInteger;
                    } else {
                        if (!right(t, 5, entry_of(t), rt)) return false;
                        if (op == kTimes && t == kTypeInteger && rt == kTypeInteger) {
                            emit(mul_int);
                        } else {
                            to_reals(t, rt);
                            emit(op == kTimes ? mul_real : div_real);
                            t = kTypeReal;
                        }
                    }
                    break;
                case 4:
                    if (!right(t, 4, entry_of(t), rt)) return false;
                    if (t == kTypeInteger && rt == kTypeInteger) {
                        emit(op == kPlus ? add_int : sub_int);
                    } else {
                        to_reals(t, rt);
                        emit(op == kPlus ? add_real : sub_real);
                        t = kTypeReal;
                    }
                    break;
                case 3:
                    if (!right(t, 3, entry_of(t), rt)) return false;
                    if (t == kTypeInteger && rt == kTypeInteger) {
                        emit(comparison(op, false));
                    } else {
                        to_reals(t, rt);
                        emit(comparison(op, true));
                        emit(left_to_real);
                        t = kTypeReal;
                    }
                    break;
                default: {  // 2 AND, 1 OR EOR: integers, a real result when the right side was
                    const uint8_t entry = entry_of(t);
                    if (t == kTypeReal) emit(left_to_integer);
                    if (!right(t, level, entry, rt)) return false;
                    if (rt == kTypeReal) emit(right_to_integer);
                    emit(op == kAnd ? and_int : op == kOr ? or_int : eor_int);
                    if (rt == kTypeReal) emit(left_to_real);
                    t = rt == kTypeReal ? kTypeReal : kTypeInteger;
                    break;
                }
            }
        }
    }

    const uint8_t* p_;
    Step steps_[kMaxSteps];
    int count_ = 0;
    int depth_ = 0;
    int operators_ = 0;
    int entries_ = 0;        // bytes of operand entries the evaluator would hold here
    int deepest_check_ = 0;  // the most held at any check
    int calls_ = 0;
    bool after_call_ = false;          // a variable or element read after a call
    bool integer_conversion_ = false;  // a value made an integer
    bool ok_ = true;
};

// The steps as they run: with calls, every entry kept on the control stack;
// without, the plain push and pop and no checks of their own.
int settle(const Step* in, int n, bool calls, Step* out) {
    if (calls) {
        std::memcpy(out, in, sizeof(Step) * size_t(n));
        return n;
    }
    int m = 0;
    for (int i = 0; i < n; ++i) {
        switch (in[i].op) {
            case push_entry: out[m++] = Step{push, 0}; break;
            case pop_entry: out[m++] = Step{pop, 0}; break;
            case check_stack:
            case mirror_entry:
            case drop_entry: break;
            default: out[m++] = in[i];
        }
    }
    return m;
}

// An operator with a constant right operand. Multiplying or dividing by
// plus or minus a power of two gives the other operand with its exponent
// field moved and its sign flipped by the constant's (the mantissa product
// or quotient is exact and needs no rounding): scale_real, the move in the
// low word and the constant's sign at the top.
Step with_constant(uint8_t target, uint64_t imm) {
    const int field = int(imm >> 52) & 0x7FF;
    if ((target == mul_real || target == div_real) && (imm & kFractionMask) == 0 && field != 0) {
        const int move = target == mul_real ? field - kExponentBias : kExponentBias - field;
        return Step{scale_real, (imm & kSignBit) | uint32_t(move)};
    }
    return Step{uint8_t(target + kWithConstant), imm};
}

// Folds a leaf read into the right register into the operator that takes
// it: right_x [left_to_real] [right_to_real] operator becomes [left_to_real]
// operator_x, the conversion of a constant made here.
int fuse(const Step* in, int n, Step* out) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t op = in[i].op;
        if (op == right_constant || op == right_int_var || op == right_int_var_as_real ||
            op == right_real_var) {
            int j = i + 1;
            const bool left = in[j].op == left_to_real;
            if (left) ++j;
            const bool convert = in[j].op == right_to_real;
            if (convert) ++j;
            const uint8_t target = in[j].op;
            uint64_t imm = in[i].imm;
            int form = -1;
            if (is_int_operator(target) && !convert) {
                if (op == right_constant) form = kWithConstant;
                if (op == right_int_var) form = kWithVar;
            } else if (is_real_operator(target)) {
                if (op == right_constant) {
                    form = kWithConstant;
                    if (convert) imm = integer_to_real(int32_t(uint32_t(imm))).bits;
                } else if (op == right_real_var && !convert) {
                    form = kWithVar;
                } else if (op == right_int_var_as_real && !convert) {
                    form = kWithIntVar;
                } else if (op == right_int_var && convert) {
                    form = kWithIntVar;
                }
            }
            if (form >= 0) {
                if (left) out[m++] = Step{left_to_real, 0};
                out[m++] = form == kWithConstant ? with_constant(target, imm) : Step{uint8_t(target + form), imm};
                i = j;
                continue;
            }
        }
        out[m++] = in[i];
    }
    return m;
}

template <bool kCalls>
ValueType run_steps(uint32_t code);

// Compiles the expression at p into the store; kNotCompiled when it is not
// one the steps can do.
uint32_t compile(const uint8_t* p, ValueType wanted, CompiledEntry& e, bool lone = false,
                 bool calls_allowed = true) {
    Compiler c(p);
    if (!c.expression(wanted, lone)) return kNotCompiled;
    if (c.calls() && (!calls_allowed || !c.callable())) return kNotCompiled;
    Step settled[kMaxSteps], steps[kMaxSteps];
    const bool calls = c.calls() > 0;
    const int n = fuse(settled, settle(c.steps(), c.count(), calls, settled), steps);
    if (!g_code_of[0]) {
        run_steps<false>(0);
        run_steps<true>(0);
    }
    const bool full = g_store.size() + size_t(n) + 1 > g_store_limit;
    if (g_active_calls) {
        // Steps of runs part-way through stay where they are: compile later.
        if (g_store_generation != program::g_text_generation + 1 || full ||
            g_store.size() + size_t(n) + 1 > g_store.capacity())
            return kSeenOnce;
    }
    // A full store starts afresh under a new text generation, so that no
    // entry keeps an index into it.
    if (g_store_generation == program::g_text_generation + 1 && full) program::text_changed();
    const uint32_t generation = program::g_text_generation + 1;
    if (g_store_generation != generation) {
        g_store.clear();
        g_store.reserve(g_store_limit + kMaxSteps + 3);
        g_store.resize(2);
        g_store_generation = generation;
    }
    e.generation = generation;
    const uint32_t at = uint32_t(g_store.size());
    if (calls) g_store.push_back(ThreadedStep{g_code_of[0][enter_calls], 0});
    for (int i = 0; i < n; ++i) g_store.push_back(ThreadedStep{g_code_of[calls][steps[i].op], steps[i].imm});
    e.length = uint16_t(c.end() - p);
    e.margin = uint16_t(c.margin() > 0xFFFF ? 0xFFFF : c.margin());
    return at;
}

// The call of a call step: FN from the text address `at`, its result as the
// value register holds it.
[[gnu::always_inline]] inline uint64_t call_function(uint64_t at, ValueType wanted) {
    struct Returned {
        Returned() { ++g_active_calls; }
        ~Returned() { --g_active_calls; }
    } returned;
    return g_call_handler(reinterpret_cast<const uint8_t*>(uintptr_t(at)), wanted);
}

}  // namespace

void set_enabled(bool on) { g_enabled = on; }
bool calls_in_progress() { return g_active_calls > 0; }
void install_call_handler(CallHandler handler) { g_call_handler = handler ? handler : call_by_handler; }

uint32_t compile_for_statement(const uint8_t* p, ValueType wanted, CompiledEntry& e, bool calls,
                               bool& has_calls) {
    if (!g_enabled) return kNotCompiled;
    const uint32_t code = compile(p, wanted, e, true, calls);
    has_calls = code > kSeenOnce && g_store[code].code == g_code_of[0][enter_calls];
    return code;
}
void set_store_limit(size_t steps) { g_store_limit = steps ? steps : kStoreLimit; }

ValueType sighted(CompiledEntry& e, const uint8_t*& p, ValueType wanted, uint64_t key) {
    if (!g_enabled) return ValueType(0);
    const uint8_t* program = core::block_ptr(core::kProgramBlock);
    if (p < program || p >= program + core::block_used(core::kProgramBlock)) return ValueType(0);
    const uint32_t generation = program::g_text_generation + 1;
    if (e.key != key || e.generation != generation) {
        e = CompiledEntry{key, generation, kSeenOnce, 0, 0};
        return ValueType(0);
    }
    e.code = compile(p, wanted, e);
    if (e.code <= kSeenOnce) return ValueType(0);
    return run_entry(e, p);
}

namespace {

// The step loop. Steps with calls have a loop of their own, so that the
// commoner steps without keep no count of entries.
template <bool kCalls>
ValueType run_steps(uint32_t code) {
    static const void* const kCode[kOpCount] = {
#define CODE_ADDRESS(name) &&name,
        STEP_OPS(CODE_ADDRESS)
#undef CODE_ADDRESS
    };
    if (code == 0) {  // the first call: tell the compiler the addresses
        g_code_of[kCalls] = kCode;
        return ValueType(0);
    }
    const uint8_t* const vars = core::block_ptr(core::kVariablesBlock);
    const ThreadedStep* s = g_store.data() + code;
    uint64_t acc = 0, b = 0;
    uint64_t stack[kMaxDepth];
    uint64_t* sp = stack;
    uint32_t entries = 0;  // bytes of operand entries this run has on the control stack
    bool called = false;   // a call has been made: the run can no longer be left

    // A scalar's value bytes when it is assigned; an element's through the
    // fast path of references. Anything else leaves the run.
#define VALUE_OF_VAR(out)                                                  \
    const uint8_t* out = vars + uint16_t(s->imm) + vars[uint16_t(s->imm)]; \
    if (!(*out & kTypeAssigned)) goto leave;                               \
    ++out
#define VALUE_OF_ELEMENT(out)                                                                    \
    const uint8_t* out;                                                                          \
    {                                                                                            \
        if (s->imm & detail::kElementCoded) {                                                    \
            out = detail::coded_element_value(s->imm, vars);                                     \
            if (!out) goto leave;                                                                \
        } else {                                                                                 \
            const uint8_t* q = reinterpret_cast<const uint8_t*>(uintptr_t(s->imm));              \
            const uint16_t ref = platform::get16(q + 1);                                         \
            const uint16_t type_offset = uint16_t(ref + vars[ref]);                              \
            const uint8_t type = vars[type_offset];                                              \
            Location at;                                                                         \
            if ((type & kTypeScalar) || !detail::simple_element(q, vars, type_offset, type, at)) \
                goto leave;                                                                      \
            out = at.value();                                                                    \
        }                                                                                        \
    }
#define INT(x) int32_t(uint32_t(x))
#define REAL(x) Real{x}
#define NEXT goto*(++s)->code
// An operator in all its forms; `r` is the right operand, the value register
// the left one.
#define INT_OPERATOR_CODE(name, result)                              \
    name : {                                                         \
        const int32_t r = INT(b);                                    \
        acc = uint32_t(result);                                      \
        NEXT;                                                        \
    }                                                                \
    name##_c : {                                                     \
        const int32_t r = INT(s->imm);                               \
        acc = uint32_t(result);                                      \
        NEXT;                                                        \
    }                                                                \
    name##_v : {                                                     \
        VALUE_OF_VAR(v);                                             \
        const int32_t r = int32_t(platform::get32(v));               \
        acc = uint32_t(result);                                      \
        NEXT;                                                        \
    }
#define REAL_OPERATOR_CODE(name, result)                             \
    name : {                                                         \
        const Real r = REAL(b);                                      \
        acc = (result);                                              \
        NEXT;                                                        \
    }                                                                \
    name##_c : {                                                     \
        const Real r = REAL(s->imm);                                 \
        acc = (result);                                              \
        NEXT;                                                        \
    }                                                                \
    name##_r : {                                                     \
        VALUE_OF_VAR(v);                                             \
        const Real r{platform::get64(v)};                            \
        acc = (result);                                              \
        NEXT;                                                        \
    }                                                                \
    name##_i : {                                                     \
        VALUE_OF_VAR(v);                                             \
        const Real r = integer_to_real(int32_t(platform::get32(v))); \
        acc = (result);                                              \
        NEXT;                                                        \
    }

// A leaf read into the value register (load_...) or the right register (right_...).
#define LEAF_CODE(prefix, into)                                     \
    prefix##_constant:                                              \
    into = s->imm;                                                  \
    NEXT;                                                           \
    prefix##_int_var : {                                            \
        VALUE_OF_VAR(v);                                            \
        into = platform::get32(v);                                  \
        NEXT;                                                       \
    }                                                               \
    prefix##_int_var_as_real : {                                    \
        VALUE_OF_VAR(v);                                            \
        into = integer_to_real(int32_t(platform::get32(v))).bits;   \
        NEXT;                                                       \
    }                                                               \
    prefix##_real_var : {                                           \
        VALUE_OF_VAR(v);                                            \
        into = platform::get64(v);                                  \
        NEXT;                                                       \
    }                                                               \
    prefix##_int_element : {                                        \
        VALUE_OF_ELEMENT(v);                                        \
        into = platform::get32(v);                                  \
        NEXT;                                                       \
    }                                                               \
    prefix##_int_element_as_real : {                                \
        VALUE_OF_ELEMENT(v);                                        \
        into = integer_to_real(int32_t(platform::get32(v))).bits;   \
        NEXT;                                                       \
    }                                                               \
    prefix##_real_element : {                                       \
        VALUE_OF_ELEMENT(v);                                        \
        into = platform::get64(v);                                  \
        NEXT;                                                       \
    }

    // An error the arithmetic raises is raised again by the evaluator, which
    // then holds the operand entries an error trap sees (and is governed by).
    try {
    goto* s->code;
    LEAF_CODE(load, acc)
    LEAF_CODE(right, b)
push:
    *sp++ = acc;
    NEXT;
pop:
    b = acc;
    acc = *--sp;
    NEXT;
left_to_real:
    acc = integer_to_real(INT(acc)).bits;
    NEXT;
right_to_real:
    b = integer_to_real(INT(b)).bits;
    NEXT;
left_to_integer:
    acc = uint32_t(real_to_integer(REAL(acc)));
    NEXT;
right_to_integer:
    b = uint32_t(real_to_integer(REAL(b)));
    NEXT;
    INT_OPERATOR_CODE(add_int, checked_add(INT(acc), r))
    INT_OPERATOR_CODE(sub_int, checked_sub(INT(acc), r))
    INT_OPERATOR_CODE(mul_int, checked_mul(INT(acc), r))
mod_int:
    acc = uint32_t(divide_integers(kMod, INT(acc), INT(b)));
    NEXT;
div_int:
    acc = uint32_t(divide_integers(kDiv, INT(acc), INT(b)));
    NEXT;
and_int:
    acc = uint32_t(acc & b);
    NEXT;
or_int:
    acc = uint32_t(acc | b);
    NEXT;
eor_int:
    acc = uint32_t(acc ^ b);
    NEXT;
    REAL_OPERATOR_CODE(add_real, real_plus(REAL(acc), r).bits)
    REAL_OPERATOR_CODE(sub_real, real_minus(REAL(acc), r).bits)
    REAL_OPERATOR_CODE(mul_real, real_mul(REAL(acc), r).bits)
    REAL_OPERATOR_CODE(div_real, real_div(REAL(acc), r).bits)
pow_real:
    acc = power(REAL(acc), REAL(b)).bits;
    NEXT;
scale_real:
    // A zero stays as it is, sign and all, as the multiply and divide leave it.
    if (acc << 1) {
        const int e = real_exponent_field(REAL(acc)) + int32_t(uint32_t(s->imm));
        if (unsigned(e) >= 2048u)
            acc = detail::pack_out_of_range(e).bits;
        else
            acc = ((acc ^ s->imm) & kSignBit) | (uint64_t(e) << 52) | (acc & kFractionMask);
    }
    NEXT;
    INT_OPERATOR_CODE(equal_int, INT(acc) == r ? 0xFFFFFFFFu : 0u)
    INT_OPERATOR_CODE(not_equal_int, INT(acc) != r ? 0xFFFFFFFFu : 0u)
    INT_OPERATOR_CODE(less_int, INT(acc) < r ? 0xFFFFFFFFu : 0u)
    INT_OPERATOR_CODE(greater_int, INT(acc) > r ? 0xFFFFFFFFu : 0u)
    INT_OPERATOR_CODE(less_equal_int, INT(acc) <= r ? 0xFFFFFFFFu : 0u)
    INT_OPERATOR_CODE(greater_equal_int, INT(acc) >= r ? 0xFFFFFFFFu : 0u)
    REAL_OPERATOR_CODE(equal_real, real_compare(REAL(acc), r) == 0 ? 0xFFFFFFFFu : 0u)
    REAL_OPERATOR_CODE(not_equal_real, real_compare(REAL(acc), r) != 0 ? 0xFFFFFFFFu : 0u)
    REAL_OPERATOR_CODE(less_real, real_compare(REAL(acc), r) < 0 ? 0xFFFFFFFFu : 0u)
    REAL_OPERATOR_CODE(greater_real, real_compare(REAL(acc), r) > 0 ? 0xFFFFFFFFu : 0u)
    REAL_OPERATOR_CODE(less_equal_real, real_compare(REAL(acc), r) <= 0 ? 0xFFFFFFFFu : 0u)
    REAL_OPERATOR_CODE(greater_equal_real, real_compare(REAL(acc), r) >= 0 ? 0xFFFFFFFFu : 0u)
negate_int:
    acc = uint32_t(0u - uint32_t(acc));
    NEXT;
negate_real:
    acc = real_negate(REAL(acc)).bits;
    NEXT;
not_int:
    acc = uint32_t(~uint32_t(acc));
    NEXT;
not_real:
    acc = integer_to_real(~real_to_integer(REAL(acc))).bits;
    NEXT;
real_routine:
    acc = reinterpret_cast<Real (*)(Real)>(uintptr_t(s->imm))(REAL(acc)).bits;
    NEXT;
abs_int:
    if (INT(acc) < 0) acc = uint32_t(0u - uint32_t(acc));
    NEXT;
abs_real:
    acc &= ~kSignBit;
    NEXT;
sgn_int:
    acc = INT(acc) < 0 ? 0xFFFFFFFFu : INT(acc) > 0 ? 1u : 0u;
    NEXT;
sgn_real:
    acc = real_exponent_field(REAL(acc)) == 0 ? 0u : real_is_negative(REAL(acc)) ? 0xFFFFFFFFu : 1u;
    NEXT;
    // LEN and ASC: the string built in the current buffer. Steps without
    // calls keep the evaluator's entries to themselves, so its stack top is
    // lower than the control stack's by those.
#define STRING_LENGTH(n)                                                                              \
    const int n = compiled_strings::value(uint32_t(s->imm),                                           \
                                          int(core::g_stack_top) - (kCalls ? 0 : int(s->imm >> 32))); \
    if (n < 0) goto leave
len_string: {
    STRING_LENGTH(n);
    acc = uint32_t(n);
    NEXT;
}
asc_string: {
    STRING_LENGTH(n);
    acc = n ? current_string().chars[0] : 0xFFFFFFFFu;
    NEXT;
}
    // Steps that only calling steps have.
#define CALLS_ONLY \
    if constexpr (!kCalls) goto leave
check_stack:
    CALLS_ONLY;
    if (core::g_stack_top <= core::kMarginCall) core::extend_control_stack();
    NEXT;
push_entry:
    CALLS_ONLY;
    *sp++ = acc;
mirror_entry: {
    CALLS_ONLY;
    uint8_t* e = core::stack_push(uint16_t(s->imm), core::kMarginCall);
    if (s->imm == 9) {
        e[0] = core::kTagReal;
        std::memcpy(e + 1, &acc, 8);  // little-endian host
    } else {
        e[0] = core::kTagInteger;
        platform::put32(e + 1, uint32_t(acc));
    }
    entries += uint32_t(s->imm);
    NEXT;
}
pop_entry:
    CALLS_ONLY;
    b = acc;
    acc = *--sp;
drop_entry:
    CALLS_ONLY;
    core::stack_pop(uint16_t(s->imm));
    entries -= uint32_t(s->imm);
    NEXT;
enter_calls:
    // The first step of steps with calls, in the loop without: the rest
    // run in the loop that keeps entries.
    if constexpr (!kCalls) goto calling;
    goto leave;
call_fn_int:
    CALLS_ONLY;
    called = true;
    acc = call_function(s->imm, kTypeInteger);
    NEXT;
call_fn_real:
    CALLS_ONLY;
    called = true;
    acc = call_function(s->imm, kTypeReal);
    NEXT;
end_int:
    g_acc.integer = INT(acc);
    return kTypeInteger;
end_real:
    g_acc.real = REAL(acc);
    return kTypeReal;
    } catch (const core::BasicError&) {
        // After a call the evaluator cannot start again: the error stands,
        // raised with the operand entries the evaluator would hold.
        if (kCalls && called) throw;
    }
leave:
    if (kCalls) core::stack_pop(uint16_t(entries));
    return ValueType(0);
calling: __attribute__((unused));
    // Outside the handler above, which would take the errors the calls raise.
    return run_steps<true>(uint32_t(s - g_store.data()) + 1);
#undef LEAF_CODE
#undef REAL_OPERATOR_CODE
#undef INT_OPERATOR_CODE
#undef NEXT
#undef REAL
#undef INT
#undef VALUE_OF_ELEMENT
#undef VALUE_OF_VAR
#undef CALLS_ONLY
#undef STRING_LENGTH
}

}  // namespace

ValueType run(uint32_t code) { return run_steps<false>(code); }
ValueType run_calls(uint32_t code) { return run_steps<true>(code + 1); }  // past enter_calls

}  // namespace compiled
}  // namespace values
