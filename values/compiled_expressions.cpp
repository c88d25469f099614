// Compiled expressions: the compiler from tokenised text to typed steps, the
// store of steps, and the step loop.
#include "values/compiled_expressions.hpp"

#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/workspace.hpp"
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
enum Op : uint8_t {
    kLoadConstant,
    kLoadIntVar,
    kLoadIntVarAsReal,
    kLoadRealVar,
    kLoadIntElement,
    kLoadIntElementAsReal,
    kLoadRealElement,
    kRightConstant,
    kRightIntVar,
    kRightIntVarAsReal,
    kRightRealVar,
    kRightIntElement,
    kRightIntElementAsReal,
    kRightRealElement,
    kPush,
    kPop,  // the right register takes the value, the value the one popped
    kLeftToReal,
    kRightToReal,
    kLeftToInteger,
    kRightToInteger,
    kAddInt,
    kSubInt,
    kMulInt,
    kModInt,
    kDivInt,
    kAndInt,
    kOrInt,
    kEorInt,
    kAddReal,
    kSubReal,
    kMulReal,
    kDivReal,
    kPowReal,
    kEqualInt,
    kNotEqualInt,
    kLessInt,
    kGreaterInt,
    kLessEqualInt,
    kGreaterEqualInt,
    kEqualReal,
    kNotEqualReal,
    kLessReal,
    kGreaterReal,
    kLessEqualReal,
    kGreaterEqualReal,
    kNegateInt,
    kNegateReal,
    kNotInt,
    kNotReal,
    kRealRoutine,  // a mathematical function of the value
    kAbsInt,
    kAbsReal,
    kSgnInt,
    kSgnReal,
    kEndInt,
    kEndReal,
    kOpCount
};

struct Step {
    uint8_t op;
    uint16_t ref;  // record offset of a variable
    uint64_t imm;  // a constant, or the address of an element reference in the text
};

constexpr int kMaxSteps = 240;
constexpr int kMaxDepth = 32;
constexpr size_t kStoreLimit = 1 << 16;

// The store of steps, emptied when the text changes; index 0 and 1 are the
// two marks an entry's code can hold instead of an index.
std::vector<Step> g_store;
uint32_t g_store_generation = 0;

// Steps for one expression, or nothing.
class Compiler {
public:
    explicit Compiler(const uint8_t* p) : p_(p) {}

    // The whole expression; false when it is not one the steps can do.
    bool expression(ValueType wanted) {
        ValueType t;
        if (!binary(wanted, 1, t)) return false;
        emit(t == kTypeReal ? kEndReal : kEndInt);
        return ok_ && count_ > 2;  // a lone operand is as quick in the evaluator
    }
    const uint8_t* end() const { return p_; }
    const Step* steps() const { return steps_; }
    int count() const { return count_; }
    // The control stack top above which no check of the evaluator's would
    // extend the stack.
    uint32_t margin() const { return operators_ ? core::kMarginCall + uint32_t(deepest_check_) : 0; }

private:
    enum Leaf { kNone, kConstInt, kConstReal, kIntVar_, kRealVar_, kIntElement, kRealElement };

    void emit(uint8_t op, uint16_t ref = 0, uint64_t imm = 0) {
        if (count_ == kMaxSteps) {
            ok_ = false;
            return;
        }
        steps_[count_++] = Step{op, ref, imm};
    }

    // The subscript forms the element fast path takes (detail::simple_subscript),
    // followed by the ")" of a one-subscript reference.
    static bool integer_leaf_syntax(const uint8_t*& q) {
        switch (q[0]) {
            case 0x01: q += 2; return true;
            case 0x02:
            case kIntVar: q += 3; return true;
            default: return false;
        }
    }
    static bool simple_subscript_syntax(const uint8_t* q, const uint8_t*& after) {
        if (!integer_leaf_syntax(q)) {
            if (q[0] != kRealVar || q[3] != kClose) return false;
            after = q + 4;
            return true;
        }
        if (*q == kPlus || *q == kMinus) {
            ++q;
            if (!integer_leaf_syntax(q)) return false;
        }
        if (*q != kClose) return false;
        after = q + 1;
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
                if (q[3] != 1 || !simple_subscript_syntax(q + 4, after)) return kNone;
                value = uint64_t(reinterpret_cast<uintptr_t>(q));
                return q[0] == kIntArray ? kIntElement : kRealElement;
            default: return kNone;
        }
    }

    // Emits the load of a leaf into the value register (right = false) or
    // the right register, delivered in the wanted type; returns its type.
    ValueType load(Leaf kind, uint64_t value, uint16_t ref, ValueType wanted, bool right) {
        const bool real = wanted == kTypeReal;
        const uint8_t base = right ? kRightConstant : kLoadConstant;
        switch (kind) {
            case kConstInt:
                emit(base, 0,
                     real ? integer_to_real(int32_t(uint32_t(value))).bits : uint64_t(uint32_t(value)));
                return real ? kTypeReal : kTypeInteger;
            case kConstReal: emit(base, 0, value); return kTypeReal;
            case kIntVar_:
                emit(uint8_t(base + (real ? kLoadIntVarAsReal : kLoadIntVar)), ref);
                return real ? kTypeReal : kTypeInteger;
            case kRealVar_: emit(uint8_t(base + kLoadRealVar), ref); return kTypeReal;
            case kIntElement:
                emit(uint8_t(base + (real ? kLoadIntElementAsReal : kLoadIntElement)), 0, value);
                return real ? kTypeReal : kTypeInteger;
            default: emit(uint8_t(base + kLoadRealElement), 0, value); return kTypeReal;
        }
    }

    // One operand into the value register (the evaluator's level 7).
    bool operand(ValueType wanted, ValueType& t) {
        const uint8_t* after;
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
                emit(t == kTypeReal ? kNegateReal : kNegateInt);
                return true;
            case kPlus: ++p_; return operand(wanted, t);
            case kNot:
                ++p_;
                if (!operand(wanted, t)) return false;
                emit(t == kTypeReal ? kNotReal : kNotInt);
                return true;
            default: return *p_ >= kFirstNumericFunction && *p_ <= kFn && function(wanted, t);
        }
    }

    // A mathematical function without side effects, as its handler computes
    // it: the same argument, in the same wanted type, the same result.
    bool function(ValueType wanted, ValueType& t) {
        const MathFunction f = math_function_of(numeric_function(*p_));
        ValueType at;
        switch (f.kind) {
            case MathFunction::kRealRoutine:
                ++p_;
                if (!operand(kTypeReal, at)) return false;
                if (at != kTypeReal) emit(kLeftToReal);
                emit(kRealRoutine, 0, uint64_t(reinterpret_cast<uintptr_t>(f.routine)));
                t = kTypeReal;
                return true;
            case MathFunction::kPi:
                ++p_;
                emit(kLoadConstant, 0, kRealPi.bits);
                t = kTypeReal;
                return true;
            case MathFunction::kInt:
            case MathFunction::kSgn:
                ++p_;
                if (!operand(wanted, at)) return false;
                if (f.kind == MathFunction::kSgn)
                    emit(at == kTypeReal ? kSgnReal : kSgnInt);
                else if (at == kTypeReal)
                    emit(kLeftToInteger);
                t = kTypeInteger;
                if (wanted == kTypeReal) {
                    emit(kLeftToReal);
                    t = kTypeReal;
                }
                return true;
            case MathFunction::kAbs:
                ++p_;
                if (!operand(wanted, t)) return false;
                emit(t == kTypeReal ? kAbsReal : kAbsInt);
                return true;
            default: return false;
        }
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
        const uint8_t* after;
        uint64_t value = 0;
        uint16_t ref = 0;
        const Leaf kind = leaf(p_, after, value, ref);
        const bool ends_operand = level == 6 || kLevels.level[*after] <= level;
        if (kind != kNone && ends_operand) {
            rt = load(kind, value, ref, wanted, true);
            p_ = after;
            return true;
        }
        emit(kPush);
        if (++depth_ > kMaxDepth) return false;
        entries_ += entry;
        const bool done = level == 6 ? operand(wanted, rt) : binary(wanted, level + 1, rt);
        entries_ -= entry;
        emit(kPop);
        --depth_;
        return done;
    }

    static uint8_t entry_of(ValueType t) { return t == kTypeReal ? 9 : 5; }

    void to_reals(ValueType lt, ValueType rt) {
        if (lt != kTypeReal) emit(kLeftToReal);
        if (rt != kTypeReal) emit(kRightToReal);
    }

    static uint8_t comparison(uint8_t op, bool real) {
        uint8_t base = real ? kEqualReal : kEqualInt;
        switch (op) {
            case kEqual: return base;
            case kNotEqual: return uint8_t(base + 1);
            case kLess: return uint8_t(base + 2);
            case kGreater: return uint8_t(base + 3);
            case kLessEqual: return uint8_t(base + 4);
            default: return uint8_t(base + 5);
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
                    if (t != kTypeReal) emit(kLeftToReal);
                    if (!right(kTypeReal, 6, 9, rt)) return false;
                    if (rt != kTypeReal) emit(kRightToReal);
                    emit(kPowReal);
                    t = kTypeReal;
                    break;
                case 5:
                    if (op == kMod || op == kDiv) {
                        if (t == kTypeReal) emit(kLeftToInteger);
                        if (!right(kTypeInteger, 5, 5, rt)) return false;
                        if (rt == kTypeReal) emit(kRightToInteger);
                        emit(op == kMod ? kModInt : kDivInt);
                        t = kTypeInteger;
                    } else {
                        if (!right(t, 5, entry_of(t), rt)) return false;
                        if (op == kTimes && t == kTypeInteger && rt == kTypeInteger) {
                            emit(kMulInt);
                        } else {
                            to_reals(t, rt);
                            emit(op == kTimes ? kMulReal : kDivReal);
                            t = kTypeReal;
                        }
                    }
                    break;
                case 4:
                    if (!right(t, 4, entry_of(t), rt)) return false;
                    if (t == kTypeInteger && rt == kTypeInteger) {
                        emit(op == kPlus ? kAddInt : kSubInt);
                    } else {
                        to_reals(t, rt);
                        emit(op == kPlus ? kAddReal : kSubReal);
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
                        emit(kLeftToReal);
                        t = kTypeReal;
                    }
                    break;
                default: {  // 2 AND, 1 OR EOR: integers, a real result when the right side was
                    const uint8_t entry = entry_of(t);
                    if (t == kTypeReal) emit(kLeftToInteger);
                    if (!right(t, level, entry, rt)) return false;
                    if (rt == kTypeReal) emit(kRightToInteger);
                    emit(op == kAnd ? kAndInt : op == kOr ? kOrInt : kEorInt);
                    if (rt == kTypeReal) emit(kLeftToReal);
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
    bool ok_ = true;
};

// Compiles the expression at p into the store; kNotCompiled when it is not
// one the steps can do.
uint32_t compile(const uint8_t* p, ValueType wanted, CompiledEntry& e) {
    Compiler c(p);
    if (!c.expression(wanted)) return kNotCompiled;
    const uint32_t generation = program::g_text_generation + 1;
    if (g_store_generation != generation || g_store.size() + size_t(c.count()) > kStoreLimit) {
        g_store.clear();
        g_store.resize(2);
        g_store_generation = generation;
    }
    const uint32_t at = uint32_t(g_store.size());
    g_store.insert(g_store.end(), c.steps(), c.steps() + c.count());
    e.length = uint16_t(c.end() - p);
    e.margin = uint16_t(c.margin() > 0xFFFF ? 0xFFFF : c.margin());
    return at;
}

}  // namespace

ValueType sighted(CompiledEntry& e, const uint8_t*& p, ValueType wanted, uint32_t key) {
    const uint8_t* program = core::block_ptr(core::kProgramBlock);
    if (p < program || p >= program + core::block_used(core::kProgramBlock)) return ValueType(0);
    const uint32_t generation = program::g_text_generation + 1;
    if (e.key != key || e.generation != generation) {
        e = CompiledEntry{key, generation, kSeenOnce, 0, 0};
        return ValueType(0);
    }
    e.code = compile(p, wanted, e);
    if (e.code == kNotCompiled) return ValueType(0);
    return run(e, p);
}

ValueType run(const CompiledEntry& e, const uint8_t*& p) {
    if (core::g_stack_top <= e.margin) return ValueType(0);
    static const void* const kLabels[kOpCount] = {
        &&load_constant,
        &&load_int_var,
        &&load_int_var_as_real,
        &&load_real_var,
        &&load_int_element,
        &&load_int_element_as_real,
        &&load_real_element,
        &&right_constant,
        &&right_int_var,
        &&right_int_var_as_real,
        &&right_real_var,
        &&right_int_element,
        &&right_int_element_as_real,
        &&right_real_element,
        &&push,
        &&pop,
        &&left_to_real,
        &&right_to_real,
        &&left_to_integer,
        &&right_to_integer,
        &&add_int,
        &&sub_int,
        &&mul_int,
        &&mod_int,
        &&div_int,
        &&and_int,
        &&or_int,
        &&eor_int,
        &&add_real,
        &&sub_real,
        &&mul_real,
        &&div_real,
        &&pow_real,
        &&equal_int,
        &&not_equal_int,
        &&less_int,
        &&greater_int,
        &&less_equal_int,
        &&greater_equal_int,
        &&equal_real,
        &&not_equal_real,
        &&less_real,
        &&greater_real,
        &&less_equal_real,
        &&greater_equal_real,
        &&negate_int,
        &&negate_real,
        &&not_int,
        &&not_real,
        &&real_routine,
        &&abs_int,
        &&abs_real,
        &&sgn_int,
        &&sgn_real,
        &&end_int,
        &&end_real,
    };
    const uint8_t* const vars = core::block_ptr(core::kVariablesBlock);
    const Step* s = g_store.data() + e.code;
    uint64_t acc = 0, b = 0;
    uint64_t stack[kMaxDepth];
    uint64_t* sp = stack;

    // A scalar's value bytes when it is assigned; an element's through the
    // fast path of references. Anything else leaves the run.
#define VALUE_OF_VAR(out)                                     \
    const uint8_t* out = vars + s->ref + vars[s->ref];        \
    if (!(*out & kTypeAssigned)) return ValueType(0);         \
    ++out
#define VALUE_OF_ELEMENT(out)                                                          \
    const uint8_t* out;                                                                \
    {                                                                                  \
        const uint8_t* q = reinterpret_cast<const uint8_t*>(uintptr_t(s->imm));        \
        const uint16_t ref = platform::get16(q + 1);                                   \
        const uint16_t type_offset = uint16_t(ref + vars[ref]);                        \
        const uint8_t type = vars[type_offset];                                        \
        Location at;                                                                   \
        if ((type & kTypeScalar) || !detail::simple_element(q, vars, type_offset, type, at)) \
            return ValueType(0);                                                       \
        out = at.value();                                                              \
    }
#define INT(x) int32_t(uint32_t(x))
#define REAL(x) Real{x}
#define NEXT goto* kLabels[(++s)->op]

    // An error the arithmetic raises is raised again by the evaluator, which
    // then holds the operand entries an error trap sees (and is governed by).
    try {
    goto* kLabels[s->op];
load_constant:
    acc = s->imm;
    NEXT;
load_int_var: {
    VALUE_OF_VAR(v);
    acc = platform::get32(v);
    NEXT;
}
load_int_var_as_real: {
    VALUE_OF_VAR(v);
    acc = integer_to_real(int32_t(platform::get32(v))).bits;
    NEXT;
}
load_real_var: {
    VALUE_OF_VAR(v);
    acc = platform::get64(v);
    NEXT;
}
load_int_element: {
    VALUE_OF_ELEMENT(v);
    acc = platform::get32(v);
    NEXT;
}
load_int_element_as_real: {
    VALUE_OF_ELEMENT(v);
    acc = integer_to_real(int32_t(platform::get32(v))).bits;
    NEXT;
}
load_real_element: {
    VALUE_OF_ELEMENT(v);
    acc = platform::get64(v);
    NEXT;
}
right_constant:
    b = s->imm;
    NEXT;
right_int_var: {
    VALUE_OF_VAR(v);
    b = platform::get32(v);
    NEXT;
}
right_int_var_as_real: {
    VALUE_OF_VAR(v);
    b = integer_to_real(int32_t(platform::get32(v))).bits;
    NEXT;
}
right_real_var: {
    VALUE_OF_VAR(v);
    b = platform::get64(v);
    NEXT;
}
right_int_element: {
    VALUE_OF_ELEMENT(v);
    b = platform::get32(v);
    NEXT;
}
right_int_element_as_real: {
    VALUE_OF_ELEMENT(v);
    b = integer_to_real(int32_t(platform::get32(v))).bits;
    NEXT;
}
right_real_element: {
    VALUE_OF_ELEMENT(v);
    b = platform::get64(v);
    NEXT;
}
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
add_int:
    acc = uint32_t(checked_add(INT(acc), INT(b)));
    NEXT;
sub_int:
    acc = uint32_t(checked_sub(INT(acc), INT(b)));
    NEXT;
mul_int:
    acc = uint32_t(checked_mul(INT(acc), INT(b)));
    NEXT;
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
add_real:
    acc = real_plus(REAL(acc), REAL(b)).bits;
    NEXT;
sub_real:
    acc = real_minus(REAL(acc), REAL(b)).bits;
    NEXT;
mul_real:
    acc = real_mul(REAL(acc), REAL(b)).bits;
    NEXT;
div_real:
    acc = real_div(REAL(acc), REAL(b)).bits;
    NEXT;
pow_real:
    acc = power(REAL(acc), REAL(b)).bits;
    NEXT;
#define COMPARE_INT(label, relation)                   \
    label:                                             \
    acc = INT(acc) relation INT(b) ? 0xFFFFFFFFu : 0u; \
    NEXT;
#define COMPARE_REAL(label, relation)                                       \
    label:                                                                  \
    acc = real_compare(REAL(acc), REAL(b)) relation 0 ? 0xFFFFFFFFu : 0u; \
    NEXT;
    COMPARE_INT(equal_int, ==)
    COMPARE_INT(not_equal_int, !=)
    COMPARE_INT(less_int, <)
    COMPARE_INT(greater_int, >)
    COMPARE_INT(less_equal_int, <=)
    COMPARE_INT(greater_equal_int, >=)
    COMPARE_REAL(equal_real, ==)
    COMPARE_REAL(not_equal_real, !=)
    COMPARE_REAL(less_real, <)
    COMPARE_REAL(greater_real, >)
    COMPARE_REAL(less_equal_real, <=)
    COMPARE_REAL(greater_equal_real, >=)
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
end_int:
    g_acc.integer = INT(acc);
    p += e.length;
    return kTypeInteger;
end_real:
    g_acc.real = REAL(acc);
    p += e.length;
    return kTypeReal;
    } catch (const core::BasicError&) {
        return ValueType(0);
    }
#undef COMPARE_INT
#undef COMPARE_REAL
#undef NEXT
#undef REAL
#undef INT
#undef VALUE_OF_ELEMENT
#undef VALUE_OF_VAR
}

}  // namespace compiled
}  // namespace values
