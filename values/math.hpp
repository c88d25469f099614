// The mathematical functions: SQR, LN, LOG, EXP, the power operator, SIN,
// COS, TAN, ATN, ASN, ACS, DEG, RAD, and the RND shift register.
//
// Each transcendental function works in three stages: the argument is
// reduced with the software real arithmetic (subtracting multiples of pi or
// ln 2, taking a reciprocal, splitting off the exponent), the reduced value is
// approximated on a small interval by a polynomial or rational function in
// fixed fractions (one 64-bit multiply and one ones'-complement add per term,
// never a pack), and the result is rebuilt in real arithmetic. The
// coefficients are stored as fixed-fraction bit patterns, not as decimals: the
// last bit of every result depends on them, on the truncation of each fixed
// multiply and divide, and on the unit lost by every mixed-sign fixed add.
//
// The routines here take and return reals and raise the BASIC errors
// themselves; the handlers that read the bracketed argument and deliver into
// the accumulators are in functions_math.cpp.
#pragma once

#include <cstdint>

#include "values/evaluator.hpp"
#include "values/real.hpp"

namespace values {

// Real constants.
inline constexpr Real kRealPi{0x400921FB54442D18ull};
inline constexpr Real kRealDegreesPerRadian{0x404CA5DC1A63C1F8ull};  // 180/pi
inline constexpr Real kRealRadiansPerDegree{0x3F91DF46A2529D39ull};  // pi/180

// SQR: a real whose exponent field is zero (either zero, or a tiny ordinary
// number) is returned unchanged; a negative one raises error 55
// "Negative root!". Three Newton steps in fixed fractions.
Real math_sqr(Real x);

// LN and LOG: error 56 "Logs of x>0 only!" for x <= 0 or an exponent field of
// zero.
Real math_ln(Real x);
Real math_log(Real x);

// EXP: error 1 "Too big" when |x| >= 704, whatever the sign; 1 for
// |x| < 1.0625 x 2^-54.
Real math_exp(Real x);

// base ^ exponent, as EXP(exponent * LN(base)): error 56 for a base of zero or
// below, error 1 when the product reaches 704 in magnitude.
Real power(Real base, Real exponent);

// SIN, COS, TAN: error 59 "Accuracy lost" when |x| (for COS and TAN,
// |x| + pi/2) is 2^37 or more; TAN raises error 2 when COS is exactly zero.
Real math_sin(Real x);
Real math_cos(Real x);
Real math_tan(Real x);

// ATN, ASN, ACS; ASN and ACS raise error 60 "Argument" beyond 1 in magnitude.
// None of the trigonometric functions gives a negative zero.
Real math_atn(Real x);
Real math_asn(Real x);
Real math_acs(Real x);

// DEG and RAD: the real product of the factor and x.
Real math_deg(Real x);
Real math_rad(Real x);

// The RND generator: a 40-bit shift register (bits 39..0 of the value). One
// draw shifts it 31 times; each shift moves every bit up one place, dropping
// bit 39, and brings in the exclusive or of the old bits 11 and 32 at bit 0.
// The register is interpreter state that RUN and NEW leave alone.
inline constexpr uint64_t kRandomInitial = 0x5544434241ull;  // bytes 41 42 43 44 55, low first

// The register to its start-up value; called once, at program start.
void reset_random();
// One draw; returns the register after it.
uint64_t random_draw();
// RND with a negative argument: the low 32 bits become n, the top byte 0x55.
void random_reseed(int32_t n);
// The register as it stands (bits 39..0).
uint64_t random_register();

// Installs the handlers of SQR, LN, LOG, EXP, SIN, COS, TAN, ATN, ASN, ACS,
// PI, DEG, RAD, INT, ABS, SGN and RND in the evaluator's function table.
void install_math_functions();

// What a handler of the function table computes, when it is one of these
// functions without side effects: a routine of a real argument (SQR to RAD),
// PI, INT, ABS or SGN. For compiled expressions, which do the same.
struct MathFunction {
    enum Kind : uint8_t { kNone, kRealRoutine, kPi, kInt, kAbs, kSgn } kind = kNone;
    Real (*routine)(Real) = nullptr;
};
MathFunction math_function_of(NumericFunction handler);

}  // namespace values
