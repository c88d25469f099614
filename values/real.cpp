// Real arithmetic: pack, add, multiply, divide, the extended multiply and the
// fixed-fraction operations (see real.hpp for the formats).
#include "values/real.hpp"

#include "core/errors.hpp"

namespace values {

namespace detail {
[[noreturn]] void raise_too_big() { core::raise_error(core::kErrTooBig); }

Real pack_out_of_range(int e) {
    if (e >= 2048) raise_too_big();
    return Real{};
}
[[noreturn]] void raise_division_by_zero() { core::raise_error(core::kErrDivisionByZero); }
}  // namespace detail

namespace {

using u128 = unsigned __int128;
using detail::working_mantissa;
using detail::divide_128_by_64;

}  // namespace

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
