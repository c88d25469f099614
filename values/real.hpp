// Real arithmetic: the 8-byte real, pack with its one-bit rounding, add,
// multiply, divide (inline: they are the hot path), negate, comparison, the integer conversions, the 64-bit
// extended multiply of the number formatter and the fixed-fraction operations
// under the mathematical functions.
//
// The arithmetic is deliberately not IEEE 754. Every result is rounded by
// looking at exactly one bit, the first one below the kept 53 (ties go away
// from zero, and nothing below that bit matters: there is no sticky bit);
// results below the smallest exponent flush to +0; an exponent field of 2047
// is an ordinary number and only a field beyond it is "Too big". Programs
// depend on these exact bit patterns, so the routines reproduce them; where a
// native 64-bit or 128-bit operation gives the same bits as the word-by-word
// method (count-leading-zeros instead of shift loops, one 64 x 64 -> 128
// multiply, one 128 / 64 division) the native operation is used.
#pragma once

#include <cstdint>
#include <cstring>

namespace values {

// The 8-byte real, stored little-endian in the workspace and in program text:
//
//    63  62          52 51                                              0
//   +---+--------------+------------------------------------------------+
//   | s | exponent e   | fraction f (52 bits)                           |
//   +---+--------------+------------------------------------------------+
//
//   all bits but s zero  -> zero (s = 1 gives negative zero, a value of its own)
//   any other pattern    -> (-1)^s x (1 + f / 2^52) x 2^(e - 1023), e = 0..2047
//
// No subnormals, infinities or NaNs: e = 0 with f != 0 and e = 2047 are
// ordinary numbers.
struct Real {
    uint64_t bits = 0;

    friend constexpr bool operator==(Real a, Real b) { return a.bits == b.bits; }
};

inline constexpr uint64_t kSignBit = 0x8000000000000000ull;
inline constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFFull;
inline constexpr int kExponentBias = 1023;

// Field access.
constexpr bool real_is_zero(Real x) {
    return (x.bits << 1) == 0;
}
constexpr bool real_is_negative(Real x) {
    return (x.bits >> 63) != 0;
}
constexpr int real_exponent_field(Real x) {
    return int(x.bits >> 52) & 0x7FF;
}

// Negate: flip the sign bit (negating zero gives negative zero).
constexpr Real real_negate(Real x) {
    return Real{x.bits ^ kSignBit};
}

namespace detail {
[[noreturn]] void raise_too_big();
[[noreturn]] void raise_division_by_zero();
using u128 = unsigned __int128;

// Working form of a non-zero operand: the mantissa with the hidden one
// supplied at bit 63 (always, even for exponent field 0) and 11 zero bits
// below the stored fraction. Value M x 2^(e - 1086).
inline uint64_t working_mantissa(Real x) {
    return (x.bits << 11) | kSignBit;
}

// Quotient of the 128-bit number hi:lo by d; the caller guarantees hi < d, so
// the quotient fits in 64 bits. These are exactly the 64 quotient bits of a
// restoring division, one bit per step.
inline uint64_t divide_128_by_64(uint64_t hi, uint64_t lo, uint64_t d) {
#if defined(__x86_64__)
    uint64_t quotient, remainder;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    return quotient;
#else
    return uint64_t(((u128(hi) << 64) | lo) / d);
#endif
}

// The exponent beyond 2047 (error 1 "Too big") or below 0 (+0) of a packed
// result.
[[gnu::cold]] Real pack_out_of_range(int e);

// pack for a mantissa whose leading one is at bit 63 already (sums of two
// operands of one sign, products and quotients once shifted), the sign the
// word's top bit: the same bits as real_pack with its normalising shift known
// to be 11.
[[gnu::always_inline]] inline Real pack_top(uint64_t sign, int e, uint64_t m) {
    // The top 53 bits rounded on the next one: 2^52 to 2^53, the latter when
    // the rounding carries into bit 53, which adds one to the exponent.
    const uint64_t r = ((m >> 10) + 1) >> 1;
    const int top = e + int(r >> 53);
    if (unsigned(top) >= 2048u) [[unlikely]]
        return pack_out_of_range(top);
    // The hidden one adds one to the exponent field: (e - 1) fields plus r
    // is e and the fraction, or e + 1 and a zero fraction on a carry.
    return Real{sign | ((uint64_t(e) << 52) + r - (1ull << 52))};
}
}  // namespace detail

// pack(sign, e, M): the value M x 2^(e - 1086) normalised to 53 bits and
// rounded on the one bit below them (up when it is 1, whatever follows). M = 0
// gives a zero with sign s; an exponent beyond 2047 raises error 1 "Too big";
// one below 0 gives +0. e is a biased exponent: with M's leading one at bit 63
// it is the exponent field the result would have before rounding.
//
// Shifting M left until its leading one is at bit 63 loses nothing, and puts
// the bit a right shift would round on at bit 10; a left shift of 11 or more
// brings zeros there. So it is pack_top of the normalised M.
inline Real real_pack(bool negative, int e, uint64_t m) {
    if (m == 0) return Real{negative ? kSignBit : 0};
    const int lead = __builtin_clzll(m);
    return detail::pack_top(uint64_t(negative) << 63, e - lead, m << lead);
}

// x + y: aligned by shifting the smaller operand right with its low bits lost
// (no sticky bit); an exact cancellation gives a zero with x's sign. Returns y
// (or x) unchanged when the other is zero or 64 or more binary places smaller.
//
// The operands are taken larger magnitude first (equal ones as they come), so
// the smaller is the one shifted, the exponent is the larger's, and a
// difference never borrows and has the larger's sign.
inline Real real_add(Real x, Real y) {
    uint64_t ax = x.bits << 1, ay = y.bits << 1;  // magnitudes: exponent, then fraction
    if (ay == 0) return x;
    if (ax == 0) return y;
    if (ax < ay) {
        const Real t = x;
        x = y;
        y = t;
        const uint64_t u = ax;
        ax = ay;
        ay = u;
    }
    int e = int(ax >> 53);
    const int d = e - int(ay >> 53);
    if (d >= 64) return x;
    const uint64_t mx = detail::working_mantissa(x), my = detail::working_mantissa(y) >> d;
    const uint64_t sign = x.bits & kSignBit;
    if (int64_t(x.bits ^ y.bits) >= 0) {
        uint64_t sum = mx + my;
        if (sum < mx) {  // carry out of bit 63: take it back in at the top
            sum = (sum >> 1) | kSignBit;
            ++e;
        }
        return detail::pack_top(sign, e, sum);  // the larger operand kept bit 63 set
    }
    const uint64_t difference = mx - my;
    if (difference == 0) return Real{sign};
    const int lead = __builtin_clzll(difference);
    return detail::pack_top(sign, e - lead, difference << lead);
}

// x + (-y), as the callers form a difference.
inline Real real_sub(Real x, Real y) {
    return real_add(x, real_negate(y));
}

// The evaluator's + and - on two reals: real-add, then a result whose exponent
// field is zero has its sign bit cleared, so x - x is +0.
inline Real real_plus(Real x, Real y) {
    Real r = real_add(x, y);
    if ((r.bits & 0x7FF0000000000000ull) == 0) r.bits &= ~kSignBit;
    return r;
}
inline Real real_minus(Real x, Real y) {
    return real_plus(x, real_negate(y));
}

// real_plus by the host's binary64 add when that sum is exact, as a loop's
// count mostly is; real_plus_exact gives that sum's bits, or 0 when the sum
// is not surely exact (an exact sum of 0 is left to real_plus). With both
// operands and the sum of exponent fields 1 to 2046 the formats agree, and
// an exact sum loses no bit in real_add's alignment either (a bit shifted
// out would be a bit of the sum), so both give the same bits. Exactness is
// the error term of the two-sum, which is exact itself.
inline uint64_t real_plus_exact(Real x, Real y) {
    const uint64_t ex = (x.bits >> 52) & 0x7FF, ey = (y.bits >> 52) & 0x7FF;
    if (ex - 1 >= 2046 || ey - 1 >= 2046) return 0;
    double a, b;
    std::memcpy(&a, &x.bits, 8);
    std::memcpy(&b, &y.bits, 8);
    const double sum = a + b;
    const double b_part = sum - a;
    const double error = (a - (sum - b_part)) + (b - b_part);
    uint64_t bits;
    std::memcpy(&bits, &sum, 8);
    return error == 0 && ((bits >> 52) & 0x7FF) - 1 < 2046 ? bits : 0;
}
[[gnu::always_inline]] inline Real real_plus_counting(Real x, Real y) {
    const uint64_t bits = real_plus_exact(x, y);
    return bits ? Real{bits} : real_plus(x, y);
}

// A real whose exponent field is below this added to another keeps the sum
// far from Too big.
constexpr uint64_t kSafeSum = 0x7FD0000000000000ull;

// real_plus when neither operand is near Too big (the sum cannot raise an
// error); false, with sum untouched, when one is. (The test comes first: with
// the host's sum tried before it, a loop of these ran two and a half times
// slower on one processor, for the same instructions.)
[[gnu::always_inline]] inline bool real_plus_if_safe(Real x, Real y, Real& sum) {
    if ((x.bits & ~kSignBit) >= kSafeSum || (y.bits & ~kSignBit) >= kSafeSum) return false;
    sum = real_plus_counting(x, y);
    return true;
}

// x * y: the top 64 bits of the 128-bit mantissa product, then pack. A zero x
// is returned unchanged (its sign kept); a zero y gives +0.
inline Real real_mul(Real x, Real y) {
    if (real_is_zero(x)) return x;
    if (real_is_zero(y)) return Real{};
    const uint64_t sign = (x.bits ^ y.bits) & kSignBit;
    int e = real_exponent_field(x) + real_exponent_field(y) - 1022;
    detail::u128 product = detail::u128(detail::working_mantissa(x)) * detail::working_mantissa(y);
    uint64_t m = uint64_t(product >> 64);  // leading one at bit 63 or 62
    if (!(m >> 63)) {
        m <<= 1;
        --e;
    }
    return detail::pack_top(sign, e, m);
}

// x / y: 64 quotient bits of a restoring division of the halved mantissas,
// then pack. A zero y raises error 2 "Division by Zero"; a zero x is returned
// unchanged.
inline Real real_div(Real x, Real y) {
    if (real_is_zero(y)) detail::raise_division_by_zero();
    if (real_is_zero(x)) return x;
    const uint64_t sign = (x.bits ^ y.bits) & kSignBit;
    int e = real_exponent_field(x) - real_exponent_field(y) + 1023;
    uint64_t dividend = detail::working_mantissa(x) >> 1;  // leading one at bit 62
    uint64_t divisor = detail::working_mantissa(y) >> 1;
    // 64 steps of "compare, subtract, shift the remainder left" give
    // floor(dividend x 2^63 / divisor); dividend < 2 x divisor keeps it in 64 bits.
    uint64_t quotient = detail::divide_128_by_64(dividend >> 1, dividend << 63, divisor);
    if (!(quotient >> 63)) {  // the quotient lies between 2^62 and 2^64
        quotient <<= 1;
        --e;
    }
    return detail::pack_top(sign, e, quotient);
}

// Order of two reals as the comparison operators see it: by sign bit first
// (negative zero is below positive zero), then exponent field, then fraction,
// reversed for negatives. Equal only when the bits are identical.
// Returns -1, 0 or 1.
constexpr int real_compare(Real a, Real b) {
    if (a.bits == b.bits) return 0;
    bool na = real_is_negative(a), nb = real_is_negative(b);
    if (na != nb) return na ? -1 : 1;
    bool below = a.bits < b.bits;  // magnitude order of same-signed patterns
    return (below != na) ? -1 : 1;
}

// Integer to real: exact; 0 gives +0.
constexpr Real integer_to_real(int32_t v) {
    if (v == 0) return Real{};
    uint64_t sign = v < 0 ? kSignBit : 0;
    uint32_t magnitude = v < 0 ? 0u - uint32_t(v) : uint32_t(v);  // -2^31 gives 2^31
    int lead = __builtin_clzll(magnitude);                        // 32..63
    uint64_t m = uint64_t(magnitude) << lead;                     // leading one at bit 63
    uint64_t e = uint64_t(1086 - lead);
    return Real{sign | (e << 52) | ((m << 1) >> 12)};
}

// Real to integer: truncation toward zero; magnitudes below 1 give 0; values
// beyond the 32-bit range saturate to 2147483647 or -2147483647, while a value
// whose truncated magnitude is 2147483648 and negative gives -2147483648.
// Never raises an error.
constexpr int32_t real_to_integer(Real x) {
    if (real_is_zero(x)) return 0;
    int e = real_exponent_field(x) - kExponentBias;
    if (e < 0) return 0;
    bool negative = real_is_negative(x);
    if (e >= 31) {
        // Truncated magnitude at least 2^31: exactly 2^31 only when e = 31 and
        // the fraction bits above the binary point (51..21) are all zero.
        if (negative && e == 31 && ((x.bits & kFractionMask) >> 21) == 0) return INT32_MIN;
        return negative ? -2147483647 : 2147483647;
    }
    uint64_t mantissa = (x.bits & kFractionMask) | (1ull << 52);
    int32_t magnitude = int32_t(mantissa >> (52 - e));
    return negative ? -magnitude : magnitude;
}

// The extended form of the number formatter: a 64-bit mantissa (leading one at
// bit 63 once normalised), a 16-bit exponent word and a sign word (0 positive).
// Value: M x 2^(E - 1075).
struct Extended {
    uint64_t mantissa = 0;
    int16_t exponent = 0;
    uint16_t sign = 0;

    friend constexpr bool operator==(const Extended&, const Extended&) = default;
};

// The formatter's constants 10 and 0.1 (0.1 truncated, not rounded).
inline constexpr Extended kExtendedTen{0xA000000000000000ull, 0x3F7, 0};
inline constexpr Extended kExtendedTenth{0xCCCCCCCCCCCCCCCCull, 0x3F0, 0};

// A non-zero real in extended form, normalised (E = exponent field - 11).
// Zero gives the all-zero extended value (sign word kept).
Extended real_to_extended(Real x);

// a x b in extended form: zero when either exponent word or either mantissa is
// zero; otherwise the normalised top 64 bits of the 128-bit product rounded on
// the next bit. A result exponent below -10 gives zero; one of 2037 or more
// raises error 1 "Too big".
Extended extended_multiply(Extended a, Extended b);

namespace detail {
// Steps 2 to 5 of extended_multiply (normalise, multiply, round) without the
// zero and range checks; the formatter's scaling loop uses it directly so that
// a tiny value whose exponent word happens to be 0 is not taken for zero.
Extended extended_product(Extended a, Extended b);
}  // namespace detail

// A fixed fraction, the working form of the mathematical functions:
//
//    63  62                                                             0
//   +---+----------------------------------------------------------------+
//   | s | magnitude F (63 bits)                                          |
//   +---+----------------------------------------------------------------+
//
//   value (-1)^s x F / 2^63, strictly between -1 and 1.
struct Fixed {
    uint64_t bits = 0;

    friend constexpr bool operator==(Fixed a, Fixed b) { return a.bits == b.bits; }
};

inline constexpr uint64_t kFixedMagnitudeMask = 0x7FFFFFFFFFFFFFFFull;

// The 53-bit mantissa placed so that the binary point sits above bit 62,
// truncating the bits shifted out below; a magnitude of 1 or more loses its
// high bits. The sign goes to bit 63.
Fixed real_to_fixed(Real x);

// The magnitude packed with pack's one-bit rounding; a zero magnitude gives +0.
Real fixed_to_real(Fixed f);

// f + g in ones' complement without end-around carry: sums of mixed signs with
// a positive result and sums of two negatives come out one unit of 2^-63 away
// from the exact value. A signed overflow raises error 57 "Fixed point
// overflow".
Fixed fixed_add(Fixed f, Fixed g);

// f x g: top 64 bits of the 126-bit magnitude product, shifted left by one
// with a zero brought in (truncation); the sign is the exclusive or.
Fixed fixed_multiply(Fixed f, Fixed g);

// n / d for |n| < |d| (the caller's guarantee): the truncated quotient as a
// fixed fraction, sign the exclusive or; a zero dividend gives 0.
Fixed fixed_divide(Fixed n, Fixed d);

}  // namespace values
