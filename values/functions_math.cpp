// The handlers of the mathematical functions: each reads its argument from
// the tokenised text, calls the routine of math.cpp and delivers the result
// in the accumulators under the wanted-type protocol.
//
// The tokenizer has put the argument of every one-argument function in
// brackets, so the handler evaluates one operand (the bracket) and finds the
// position after the ")" when it returns. The transcendental functions and
// DEG, RAD, PI want a real argument and always deliver a real; INT, ABS and
// SGN pass the caller's wanted type on to their argument; RND has an
// optional bracket and an integer argument.
#include "core/errors.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"
#include "values/math.hpp"

namespace values {

namespace {

constexpr uint8_t kOpenBracket = 0x38;

// The bracketed argument in the wanted type; a text that holds no operand is
// a mistake in a damaged program and is reported as one.
ValueType argument(const uint8_t*& p, ValueType wanted) {
    ValueType t = evaluate_operand(p, wanted);
    if (t != kTypeInteger && t != kTypeReal) core::raise_error(core::kErrSyntax);
    return t;
}

Real real_argument(const uint8_t*& p) {
    return result_as_real(argument(p, kTypeReal));
}

// A function of a real argument with a real result.
template <Real (*Function)(Real)>
ValueType real_function(const uint8_t*& p, ValueType) {
    return deliver_real(Function(real_argument(p)));
}

ValueType pi_function(const uint8_t*&, ValueType) {
    return deliver_real(kRealPi);
}

// INT: truncation toward zero, saturating; the integer in the wanted type.
ValueType int_function(const uint8_t*& p, ValueType wanted) {
    return deliver_integer(result_as_integer(argument(p, wanted)), wanted);
}

// ABS keeps the argument's type; the integer negation has no overflow check.
ValueType abs_function(const uint8_t*& p, ValueType wanted) {
    ValueType t = argument(p, wanted);
    if (t == kTypeReal)
        g_acc.real.bits &= ~kSignBit;
    else if (g_acc.integer < 0)
        g_acc.integer = int32_t(0u - uint32_t(g_acc.integer));
    return t;
}

// SGN: -1, 0 or 1 in the wanted type; a real counts as zero when its
// exponent field is zero.
ValueType sgn_function(const uint8_t*& p, ValueType wanted) {
    ValueType t = argument(p, wanted);
    int32_t s;
    if (t == kTypeReal)
        s = real_exponent_field(g_acc.real) == 0 ? 0 : real_is_negative(g_acc.real) ? -1 : 1;
    else
        s = g_acc.integer < 0 ? -1 : g_acc.integer > 0 ? 1 : 0;
    return deliver_integer(s, wanted);
}

// RND: a draw's low 32 bits; RND(n) for n > 1 a whole number 1..n; RND(1) a
// real in [0, 1) from the low 39 bits; RND(0) zero without a draw; RND(n)
// for n < 0 reseeds and gives n.
ValueType rnd_function(const uint8_t*& p, ValueType wanted) {
    if (*p != kOpenBracket) return deliver_integer(int32_t(uint32_t(random_draw())), wanted);
    int32_t n = result_as_integer(argument(p, kTypeInteger));
    if (n > 1) return deliver_integer(int32_t(random_draw() & 0x7FFFFFFF) % n + 1, wanted);
    if (n == 1) {
        uint64_t m = random_draw() & ((1ull << 39) - 1);
        return deliver_real(real_pack(false, 1086 - 39, m));  // m / 2^39, exact
    }
    if (n < 0) random_reseed(n);
    return deliver_integer(n, wanted);
}

// The functions of a real argument: token, routine, handler.
struct RealFunction {
    uint8_t token;
    Real (*routine)(Real);
    NumericFunction handler;
};
#define REAL_FUNCTION(token, routine) {program::tokens::token, routine, real_function<routine>}
constexpr RealFunction kRealFunctions[] = {
    REAL_FUNCTION(kSqr, math_sqr), REAL_FUNCTION(kLn, math_ln),   REAL_FUNCTION(kLog, math_log),
    REAL_FUNCTION(kExp, math_exp), REAL_FUNCTION(kSin, math_sin), REAL_FUNCTION(kCos, math_cos),
    REAL_FUNCTION(kTan, math_tan), REAL_FUNCTION(kAtn, math_atn), REAL_FUNCTION(kAsn, math_asn),
    REAL_FUNCTION(kAcs, math_acs), REAL_FUNCTION(kDeg, math_deg), REAL_FUNCTION(kRad, math_rad),
};
#undef REAL_FUNCTION

}  // namespace

MathFunction math_function_of(NumericFunction handler) {
    for (const RealFunction& f : kRealFunctions)
        if (handler == f.handler) return {MathFunction::kRealRoutine, f.routine};
    if (handler == pi_function) return {MathFunction::kPi, nullptr};
    if (handler == int_function) return {MathFunction::kInt, nullptr};
    if (handler == abs_function) return {MathFunction::kAbs, nullptr};
    if (handler == sgn_function) return {MathFunction::kSgn, nullptr};
    return {};
}

void install_math_functions() {
    using namespace program::tokens;
    for (const RealFunction& f : kRealFunctions) install_numeric_function(f.token, f.handler);
    install_numeric_function(kPi, pi_function);
    install_numeric_function(kInt, int_function);
    install_numeric_function(kAbs, abs_function);
    install_numeric_function(kSgn, sgn_function);
    install_numeric_function(kRnd, rnd_function);
}

}  // namespace values
