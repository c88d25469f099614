// Real arithmetic: pack, add, multiply, divide, the extended multiply and the
// fixed-fraction operations (see real.hpp for the formats).
#include "values/real.hpp"

#include "core/errors.hpp"

namespace values {

namespace {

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

}  // namespace

Real real_pack(bool negative, int e, uint64_t m) {
    if (m == 0) return Real{negative ? kSignBit : 0};
    e -= 11;
    int lead = __builtin_clzll(m);
    if (lead < 11) {
        // Bits above bit 52: shift right; only the last bit shifted out counts,
        // and rounding up may carry into bit 53, which takes one more shift.
        int shift = 11 - lead;
        uint64_t round = (m >> (shift - 1)) & 1;
        m = (m >> shift) + round;
        e += shift;
        if (m >> 53) {
            m >>= 1;
            ++e;
        }
    } else {
        int shift = lead - 11;
        m <<= shift;
        e -= shift;
    }
    if (e >= 2048) core::raise_error(core::kErrTooBig);
    if (e < 0) return Real{};
    return Real{(negative ? kSignBit : 0) | (uint64_t(e) << 52) | (m & kFractionMask)};
}

Real real_add(Real x, Real y) {
    if (real_is_zero(y)) return x;
    if (real_is_zero(x)) return y;
    int ex = real_exponent_field(x), ey = real_exponent_field(y);
    int d = ey - ex;
    if (d >= 64) return y;
    if (d <= -64) return x;
    uint64_t mx = working_mantissa(x), my = working_mantissa(y);
    int e;
    if (d > 0) {
        mx >>= d;
        e = ey;
    } else {
        my >>= -d;
        e = ex;
    }
    bool sx = real_is_negative(x);
    if (sx == real_is_negative(y)) {
        uint64_t sum = mx + my;
        if (sum < mx) {  // carry out of bit 63: take it back in at the top
            sum = (sum >> 1) | kSignBit;
            ++e;
        }
        return real_pack(sx, e, sum);
    }
    uint64_t difference = mx - my;
    bool sign = sx;
    if (mx < my) {  // borrow: the magnitude of y was the larger
        difference = 0 - difference;
        sign = !sx;
    }
    return real_pack(sign, e, difference);
}

Real real_mul(Real x, Real y) {
    if (real_is_zero(x)) return x;
    if (real_is_zero(y)) return Real{};
    bool sign = real_is_negative(x) != real_is_negative(y);
    int e = real_exponent_field(x) + real_exponent_field(y) - 1022;
    u128 product = u128(working_mantissa(x)) * working_mantissa(y);
    return real_pack(sign, e, uint64_t(product >> 64));
}

Real real_div(Real x, Real y) {
    if (real_is_zero(y)) core::raise_error(core::kErrDivisionByZero);
    if (real_is_zero(x)) return x;
    bool sign = real_is_negative(x) != real_is_negative(y);
    int e = real_exponent_field(x) - real_exponent_field(y) + 1023;
    uint64_t dividend = working_mantissa(x) >> 1;  // leading one at bit 62
    uint64_t divisor = working_mantissa(y) >> 1;
    // 64 steps of "compare, subtract, shift the remainder left" give
    // floor(dividend x 2^63 / divisor); dividend < 2 x divisor keeps it in 64 bits.
    uint64_t quotient = divide_128_by_64(dividend >> 1, dividend << 63, divisor);
    return real_pack(sign, e, quotient);
}

Extended real_to_extended(Real x) {
    Extended r;
    r.sign = real_is_negative(x) ? 1 : 0;
    if (real_is_zero(x)) return r;
    r.mantissa = working_mantissa(x);
    r.exponent = int16_t(real_exponent_field(x) - 11);
    return r;
}

namespace {

// Steps 2 to 5 of the extended multiply; the exponent comes back as a plain
// int so that the range checks see it before it is stored in 16 bits.
Extended product_of(Extended a, Extended b, int& exponent) {
    int lead_a = __builtin_clzll(a.mantissa), lead_b = __builtin_clzll(b.mantissa);
    uint64_t ma = a.mantissa << lead_a, mb = b.mantissa << lead_b;
    int e = (a.exponent - lead_a) + (b.exponent - lead_b) - 1011;
    u128 product = u128(ma) * mb;
    uint64_t hi = uint64_t(product >> 64), lo = uint64_t(product);
    if ((hi >> 63) == 0) {  // product below 2^127: bring in the next bit
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --e;
    }
    if (lo >> 63) {
        ++hi;
        if (hi == 0) {  // all ones rounded up: carry into a new top bit
            hi = kSignBit;
            ++e;
        }
    }
    exponent = e;
    Extended r;
    r.mantissa = hi;
    r.exponent = int16_t(e);
    r.sign = uint16_t(a.sign ^ b.sign);
    return r;
}

}  // namespace

Extended detail::extended_product(Extended a, Extended b) {
    int e;
    return product_of(a, b, e);
}

Extended extended_multiply(Extended a, Extended b) {
    if (a.exponent == 0 || b.exponent == 0 || a.mantissa == 0 || b.mantissa == 0) return {};
    int e;
    Extended r = product_of(a, b, e);
    if (e < -10) return {};
    if (e >= 2037) core::raise_error(core::kErrTooBig);
    return r;
}

Fixed real_to_fixed(Real x) {
    uint64_t sign = x.bits & kSignBit;
    if (real_is_zero(x)) return Fixed{sign};
    uint64_t mantissa = (x.bits & kFractionMask) | (1ull << 52);
    // value = mantissa x 2^(e - 1075); as a fixed fraction F = value x 2^63.
    int shift = real_exponent_field(x) - 1012;
    uint64_t magnitude;
    if (shift >= 64 || shift <= -64) {
        magnitude = 0;
    } else if (shift >= 0) {
        magnitude = mantissa << shift;
    } else {
        magnitude = mantissa >> -shift;
    }
    return Fixed{sign | (magnitude & kFixedMagnitudeMask)};
}

Real fixed_to_real(Fixed f) {
    uint64_t magnitude = f.bits & kFixedMagnitudeMask;
    if (magnitude == 0) return Real{};
    // value = magnitude x 2^-63 = magnitude x 2^(1023 - 1086).
    return real_pack((f.bits & kSignBit) != 0, 1023, magnitude);
}

Fixed fixed_add(Fixed f, Fixed g) {
    // Ones' complement: a negative operand becomes the complement of its
    // magnitude, which keeps bit 63 set.
    uint64_t a = (f.bits & kSignBit) ? (f.bits ^ kFixedMagnitudeMask) : f.bits;
    uint64_t b = (g.bits & kSignBit) ? (g.bits ^ kFixedMagnitudeMask) : g.bits;
    int64_t sum;
    if (__builtin_add_overflow(int64_t(a), int64_t(b), &sum)) {
        core::raise_error(core::kErrFixedOverflow);
    }
    uint64_t s = uint64_t(sum);
    if (s & kSignBit) s ^= kFixedMagnitudeMask;  // back to sign and magnitude
    return Fixed{s};
}

Fixed fixed_multiply(Fixed f, Fixed g) {
    uint64_t sign = (f.bits ^ g.bits) & kSignBit;
    u128 product = u128(f.bits & kFixedMagnitudeMask) * (g.bits & kFixedMagnitudeMask);
    uint64_t magnitude = uint64_t(product >> 64) << 1;
    return Fixed{sign | magnitude};
}

Fixed fixed_divide(Fixed n, Fixed d) {
    uint64_t mn = n.bits & kFixedMagnitudeMask, md = d.bits & kFixedMagnitudeMask;
    if (mn == 0) return Fixed{};
    uint64_t sign = (n.bits ^ d.bits) & kSignBit;
    // Outside the caller's guarantee |n| < |d| the quotient would not be a
    // fraction; give the largest magnitude rather than a meaningless pattern.
    if (mn >= md) return Fixed{sign | kFixedMagnitudeMask};
    // floor(|n| x 2^63 / |d|): |n| < |d| keeps the high half below the divisor.
    uint64_t quotient = divide_128_by_64(mn >> 1, mn << 63, md);
    return Fixed{sign | quotient};
}

}  // namespace values
