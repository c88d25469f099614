// The mathematical functions on reals (see math.hpp): argument reduction in
// real arithmetic, approximations in fixed fractions, reconstruction in real
// arithmetic; and the RND shift register.
#include "values/math.hpp"

#include "core/errors.hpp"

namespace values {

namespace {

using core::raise_error;

constexpr uint64_t kExponentMask = 0x7FF0000000000000ull;
constexpr uint64_t kMagnitudeMask = ~kSignBit;

constexpr Fixed F(uint64_t bits) {
    return Fixed{bits};
}

// Real constants (bit patterns).
constexpr Real kOne{0x3FF0000000000000ull};
constexpr Real kHalf{0x3FE0000000000000ull};
constexpr Real kMinusTwo{0xC000000000000000ull};
constexpr Real kInversePi{0x3FD45F306DC9C883ull};  // the real nearest to 1/pi
constexpr Real kPiHigh{0x4009220000000000ull};     // C1 = 3.1416015625
constexpr Real kPiLow{0xBEE2AEEF4B9EE59Eull};      // C2: C1 + C2 is pi to 65 bits
constexpr Real kHalfPi{0x3FF921FB54442D18ull};
constexpr Real kQuarterPi{0x3FE921FB54442D18ull};
constexpr Real kSixthPi{0x3FE0C152382D7366ull};
constexpr Real kThirdPi{0x3FF0C152382D7366ull};
constexpr Real kInverseLn2{0x3FF71547652B82FFull};
constexpr Real kLn2High{0x3FE6300000000000ull};  // L1 = 0.693359375
constexpr Real kLn2Low{0xBF2BD0105C610CA0ull};   // L2: L1 + L2 is ln 2
constexpr Real kLog10E{0x3FDBCB7B1526E50Eull};   // the real nearest to log10 e
constexpr Real kAtnSwitch{0x3FD126145E9ECD56ull};  // just below 2 - sqrt 3

// Thresholds compared as magnitude bit patterns.
constexpr uint64_t kExpTooBigTop16 = 0x4086;            // 704
constexpr uint64_t kExpNegligible = 0x3C91000000000000;  // 1.0625 x 2^-54
constexpr uint64_t kTrigLimit = 0x4240000000000000;      // 2^37
constexpr uint64_t kSinNegligible = 0x3E51000000000000;  // 1.0625 x 2^-26
constexpr uint64_t kAsnNegligible = 0x3E50000000000000;  // 2^-26

// Fixed fractions.
constexpr Fixed kFixedHalf = F(0x4000000000000000);
constexpr Fixed kFixedQuarter = F(0x2000000000000000);
constexpr Fixed kFixedMinusQuarter = F(0xA000000000000000);

// SQR: the first guess 0.57421875 f + 0.42578125 and sqrt(1/2).
constexpr Fixed kSqrSlope = F(0x4980000000000000);
constexpr Fixed kSqrOffset = F(0x3680000000000000);
constexpr Fixed kRootHalf = F(0x5A827999FCEF3242);

// LN: A(w) = A0 + A1 w; B(w) = B0 + B1 w + w^2/64; r = w (C + A/B); the
// switch between the two reductions is sqrt(1/2) - 1/2.
constexpr Fixed kLnA0 = F(0x0711CD5B0DF625FE);
constexpr Fixed kLnA1 = F(0x81235387F1626940);
constexpr Fixed kLnB0 = F(0x599D2F771756F7E7);
constexpr Fixed kLnB1 = F(0x9C9FECE8FE94CB26);
constexpr Fixed kLnB2 = F(0x0200000000000000);  // 1/64
constexpr Fixed kLnC = F(0x0091A399B1493FE8);
constexpr uint64_t kLnSwitch = 0x1A827999FCEF3242;

// EXP: P(z) = P0 + P1 z + P2 z^2 (P0 is 65 units below 0.25),
// Q(z) = Q0 + Q1 z + Q2 z^2.
constexpr Fixed kExpP0 = F(0x1FFFFFFFFFFFFFBF);
constexpr Fixed kExpP1 = F(0x00E387237D9FB700);
constexpr Fixed kExpP2 = F(0x00008A95237AC6E1);
constexpr Fixed kExpQ0 = F(0x4000000000000000);
constexpr Fixed kExpQ1 = F(0x071C639C50946CBD);
constexpr Fixed kExpQ2 = F(0x00103F996FDE3806);

// SIN and COS: S(z) = z (a7 + z (a6 + ... + z (a1 + z a0))).
constexpr Fixed kSinCoefficients[8] = {
    F(0x000000006203FDA6), F(0x8000001AE420DC08), F(0x000005848F1A1AB5), F(0x8000D7322A5AEE05),
    F(0x00171DE3A524F063), F(0x81A01A01A013E1A3), F(0x111111111110B007), F(0xD5555555555553C9),
};

// ATN: P(w) = w (P0 + P1 w + P2 w^2), Q(w) = Q0 + Q1 w + Q2 w^2 + Q3 w^3,
// and sqrt 3 / 2, sqrt 3 / 4 for the region change.
constexpr Fixed kAtnP[3] = {F(0xA231D2351F9165F8), F(0xA23212C3CF8E8629), F(0x865AE9D2D00C0A7F)};
constexpr Fixed kAtnQ[4] = {F(0x334ABB4FAF6EFE25), F(0x52118C88A77297F5), F(0x24CAA4A1EF011BD5),
                            F(0x0400000000000000)};
constexpr Fixed kRoot3Half = F(0x6ED9EBA16132A9CF);
constexpr Fixed kRoot3Quarter = F(0x376CF5D0B09954E7);

// ASN and ACS: P(w) = w (P0 + P1 w + P2 w^2 + P3 w^3),
// Q(w) = Q0 + Q1 w + ... + Q4 w^4.
constexpr Fixed kAsnP[4] = {F(0x0555555555500232), F(0x88639DB1958ED7A4), F(0x03BA7F05795DDA53),
                            F(0x806899525510B001)};
constexpr Fixed kAsnQ[5] = {F(0x2000000000000000), F(0xC0BC188FF39736B4), F(0x2AEE2271EED81284),
                            F(0x8A43889688D3CEDB), F(0x009FED5E9CE81C2A)};

// Fixed-fraction helpers.
constexpr Fixed fixed_negate(Fixed f) {
    return Fixed{f.bits ^ kSignBit};
}
// Halving: the magnitude shifted right one place (truncation), sign kept.
constexpr Fixed fixed_half(Fixed f) {
    return Fixed{(f.bits & kSignBit) | ((f.bits & kFixedMagnitudeMask) >> 1)};
}

// c[0] + w (c[1] + w (c[2] + ...)), innermost term last: Horner's scheme with
// one fixed multiply and one fixed add per coefficient.
template <int N>
Fixed polynomial(Fixed w, const Fixed (&c)[N]) {
    Fixed sum = c[N - 1];
    for (int i = N - 2; i >= 0; --i) sum = fixed_add(c[i], fixed_multiply(w, sum));
    return sum;
}

// Real helpers.
constexpr Real real_abs(Real x) {
    return Real{x.bits & kMagnitudeMask};
}
// x x 2^k for a non-zero x whose exponent field stays within 1..2047: the
// exponent field adjusted directly (an exact multiply by a power of two).
constexpr Real real_scale(Real x, int k) {
    return Real{uint64_t(int64_t(x.bits) + (int64_t(k) << 52))};
}
// A zero result loses its sign: the trigonometric functions never give -0.
constexpr Real no_negative_zero(Real x) {
    return real_is_zero(x) ? Real{} : x;
}

// A non-negative integer below 2^53 as a real (exact).
Real whole_to_real(uint64_t n) {
    return real_pack(false, 1086, n);
}

// The nearest integer to a non-negative real below 2^52, halves rounded up,
// found from the bits without any rounding of its own.
uint64_t nearest_whole(Real x) {
    int e = real_exponent_field(x) - kExponentBias;
    if (real_is_zero(x) || e < -1) return 0;
    uint64_t mantissa = (x.bits & kFractionMask) | (1ull << 52);
    int shift = 52 - e;  // 1..53
    return (mantissa + (1ull << (shift - 1))) >> shift;
}

// The fraction f in [0.5, 1) of a non-zero real x = f x 2^e, as a fixed
// fraction with its leading one at bit 62; e is the exponent field - 1022.
uint64_t fixed_fraction_of(Real x) {
    return ((x.bits & kFractionMask) | (1ull << 52)) << 10;
}

// The square root of a positive real whose exponent field is not zero.
Real square_root(Real x) {
    int e = real_exponent_field(x) - 1022;
    Fixed f = F(fixed_fraction_of(x));
    Fixed half_f = fixed_half(f);
    Fixed y = fixed_add(fixed_multiply(kSqrSlope, f), kSqrOffset);
    for (int step = 0; step < 3; ++step) y = fixed_add(fixed_half(y), fixed_divide(half_f, y));
    if (e & 1) {
        // Odd exponent: take sqrt(1/2) into the fraction, and round that
        // product once at bit 8 before the conversion rounds it again.
        y = fixed_multiply(y, kRootHalf);
        if (y.bits & 0x80) y.bits += 0x100;
        ++e;
    }
    Real r = fixed_to_real(y);
    return Real{(r.bits & ~kExponentMask) | (uint64_t(1022 + e / 2) << 52)};
}

// SIN (cosine false) and COS (cosine true).
Real sine(Real x, bool cosine) {
    bool negative = !cosine && real_is_negative(x);
    Real a = real_abs(x);
    Real v = cosine ? real_add(a, kHalfPi) : a;  // the value that finds k
    if (v.bits >= kTrigLimit) raise_error(core::kErrAccuracyLost);
    uint64_t k = nearest_whole(real_mul(v, kInversePi));
    if (k & 1) negative = !negative;
    Real r = a;
    if (cosine || k != 0) {
        // k pi taken off in two parts; for COS k is a half-integer, so that
        // a - k pi = a + pi/2 - (whole k) pi. Both products are exact.
        // (With v >= pi/2 the product is at least 0.5, so k >= 1 for COS; k = 0
        // would stand for -0.5.)
        Real kr = !cosine ? whole_to_real(k)
                  : k == 0 ? real_negate(kHalf)
                           : real_pack(false, 1085, 2 * k - 1);
        r = real_add(real_add(a, real_negate(real_mul(kr, kPiHigh))),
                     real_negate(real_mul(kr, kPiLow)));
    }
    if ((r.bits & kMagnitudeMask) >= kSinNegligible) {
        Fixed h = real_to_fixed(real_scale(r, -1));
        Fixed z = fixed_multiply(h, h);
        Fixed s = kSinCoefficients[0];
        for (int i = 1; i < 8; ++i) s = fixed_add(kSinCoefficients[i], fixed_multiply(z, s));
        s = fixed_multiply(z, s);
        r = real_add(r, real_mul(r, fixed_to_real(s)));
    }
    if (negative) r = real_negate(r);
    return no_negative_zero(r);
}

// y + y x P(w)/Q(w) of ASN and ACS.
Real arcsine_series(Real y, Fixed w) {
    Fixed p = fixed_multiply(w, polynomial(w, kAsnP));
    Fixed q = polynomial(w, kAsnQ);
    return real_add(y, real_mul(y, fixed_to_real(fixed_divide(p, q))));
}

// The common part of ASN and ACS for a = |x|: the partial result, and whether
// a >= 0.5 took the reduced form asin a = pi/2 - 2 asin sqrt((1 - a)/2), in
// which the partial result leaves out the pi/2.
Real arcsine_partial(Real a, bool& reduced) {
    reduced = a.bits >= kHalf.bits;
    if (!reduced) {
        if (a.bits < kAsnNegligible) return a;
        Fixed fa = real_to_fixed(a);
        return arcsine_series(a, fixed_multiply(fa, fa));
    }
    if (a.bits > kOne.bits) raise_error(core::kErrArgument);
    if (a == kOne) return Real{};
    Real g = real_scale(real_add(kOne, real_negate(a)), -1);
    Real y = real_mul(kMinusTwo, square_root(g));
    return arcsine_series(y, real_to_fixed(g));
}

// The RND register (bits 39..0).
uint64_t g_random = kRandomInitial;
constexpr uint64_t kRandomMask = (1ull << 40) - 1;

// s shifts at once, s <= 12: the s bits brought in depend only on the old
// register, since the tap at bit 11 has not yet reached a new bit. The bit
// that lands at position p is old bit (12 - s + p) exclusive-or old bit
// (33 - s + p).
inline uint64_t shift_register(uint64_t r, int s) {
    uint64_t incoming = ((r ^ (r >> 21)) >> (12 - s)) & ((1ull << s) - 1);
    return ((r << s) | incoming) & kRandomMask;
}

}  // namespace

Real math_sqr(Real x) {
    if (real_exponent_field(x) == 0) return x;
    if (real_is_negative(x)) raise_error(core::kErrNegativeRoot);
    return square_root(x);
}

Real math_ln(Real x) {
    if (real_is_negative(x) || real_exponent_field(x) == 0) raise_error(core::kErrLogRange);
    int e = real_exponent_field(x) - 1022;
    uint64_t f = fixed_fraction_of(x);
    // z = (f - 1)/(f + 1), or for f up to sqrt(1/2) the same of 2f with e one
    // less; q = 2z. Both differences are exact.
    Fixed znum, zden;
    if (f - 0x4000000000000000 > kLnSwitch) {
        znum = F(kSignBit | (kSignBit - f));
        zden = fixed_add(F(f >> 1), kFixedHalf);
    } else {
        --e;
        znum = F(f - 0x4000000000000000);
        zden = fixed_add(fixed_half(znum), kFixedHalf);
    }
    Fixed q = fixed_divide(znum, zden);
    Fixed w = fixed_multiply(q, q);
    Fixed a = fixed_add(kLnA0, fixed_multiply(kLnA1, w));
    Fixed b = fixed_add(kLnB0, fixed_multiply(w, fixed_add(kLnB1, fixed_multiply(w, kLnB2))));
    Fixed r = fixed_multiply(w, fixed_add(kLnC, fixed_divide(a, b)));
    // q (1 + r) as (4 znum) x ((1 + r)/4 / zden), so that the truncated q
    // itself is not used.
    Fixed quarter = fixed_add(kFixedQuarter, F(r.bits >> 2));
    Real four_znum = fixed_to_real(znum);  // exact: znum has at most 53 bits
    if (!real_is_zero(four_znum)) four_znum = real_scale(four_znum, 2);
    Real big_r = real_mul(four_znum, fixed_to_real(fixed_divide(quarter, zden)));
    Real er = integer_to_real(e);
    return real_add(real_mul(er, kLn2High), real_add(real_mul(er, kLn2Low), big_r));
}

Real math_log(Real x) {
    return real_mul(math_ln(x), kLog10E);
}

Real math_exp(Real x) {
    uint64_t magnitude = x.bits & kMagnitudeMask;
    if ((magnitude >> 48) >= kExpTooBigTop16) raise_error(core::kErrTooBig);
    if (magnitude < kExpNegligible) return kOne;
    // x = n ln 2 + g with |g| <= ln 2 / 2; ln 2 taken off in two parts.
    Real t = real_mul(x, kInverseLn2);
    int n = int(nearest_whole(real_abs(t)));
    Real nr = integer_to_real(real_is_negative(t) ? -n : n);
    Real g = real_add(real_add(x, real_negate(real_mul(nr, kLn2High))),
                      real_negate(real_mul(nr, kLn2Low)));
    Fixed gf = real_to_fixed(g);
    Fixed z = fixed_multiply(gf, gf);
    Fixed p = fixed_add(kExpP0, fixed_multiply(z, fixed_add(kExpP1, fixed_multiply(z, kExpP2))));
    Fixed q = fixed_add(kExpQ0, fixed_multiply(z, fixed_add(kExpQ1, fixed_multiply(z, kExpQ2))));
    Fixed gp = fixed_multiply(gf, p);
    // e^g / 2 = 1/2 + g P / (Q - g P).
    Fixed half_exp = fixed_add(kFixedHalf, fixed_divide(gp, fixed_add(q, fixed_negate(gp))));
    int scale = (real_is_negative(t) ? -n : n) + 1;
    return real_scale(fixed_to_real(half_exp), scale);
}

Real power(Real base, Real exponent) {
    return math_exp(real_mul(math_ln(base), exponent));
}

Real math_sin(Real x) {
    return sine(x, false);
}

Real math_cos(Real x) {
    return sine(x, true);
}

Real math_tan(Real x) {
    Real s = sine(x, false);
    return no_negative_zero(real_div(s, sine(x, true)));
}

Real math_atn(Real x) {
    Real t = real_abs(x);
    int region = 0;
    if (t.bits >= kOne.bits) {
        t = real_div(kOne, t);  // atan t = pi/2 - atan(1/t)
        region = 2;
    }
    if (t.bits > kAtnSwitch.bits) {
        // atan t = pi/6 + atan((t sqrt 3 - 1)/(t + sqrt 3)), numerator and
        // denominator both quartered to stay fractions.
        ++region;
        Fixed h = real_to_fixed(real_scale(t, -1));
        Fixed num = fixed_add(fixed_multiply(h, kRoot3Half), kFixedMinusQuarter);
        Fixed den = fixed_add(fixed_half(h), kRoot3Quarter);
        t = fixed_to_real(fixed_divide(num, den));
    }
    Fixed tf = real_to_fixed(t);
    Real partial = t;
    if ((tf.bits >> 32) != 0) {
        Fixed w = fixed_multiply(tf, tf);
        Fixed p = fixed_multiply(w, polynomial(w, kAtnP));
        Fixed q = polynomial(w, kAtnQ);
        Fixed ratio = fixed_half(fixed_divide(p, q));
        partial = real_add(t, real_mul(t, fixed_to_real(ratio)));
    }
    static constexpr Real kRegionBase[4] = {Real{}, kSixthPi, kHalfPi, kThirdPi};
    if (region > 1) partial = real_negate(partial);
    partial = real_add(partial, kRegionBase[region]);
    if (real_is_negative(x)) partial = real_negate(partial);
    return no_negative_zero(partial);
}

Real math_asn(Real x) {
    bool reduced;
    Real r = arcsine_partial(real_abs(x), reduced);
    if (reduced) r = real_add(real_add(r, kQuarterPi), kQuarterPi);
    if (real_is_negative(x)) r = real_negate(r);
    return no_negative_zero(r);
}

Real math_acs(Real x) {
    bool reduced;
    Real r = arcsine_partial(real_abs(x), reduced);
    if (!real_is_negative(x)) {
        r = real_negate(r);
        if (!reduced) r = real_add(real_add(r, kQuarterPi), kQuarterPi);
    } else if (reduced) {
        r = real_add(real_add(r, kHalfPi), kHalfPi);
    } else {
        r = real_add(real_add(r, kQuarterPi), kQuarterPi);
    }
    return no_negative_zero(r);
}

Real math_deg(Real x) {
    return real_mul(kRealDegreesPerRadian, x);
}

Real math_rad(Real x) {
    return real_mul(kRealRadiansPerDegree, x);
}

void reset_random() {
    g_random = kRandomInitial;
}

uint64_t random_draw() {
    g_random = shift_register(shift_register(shift_register(g_random, 12), 12), 7);
    return g_random;
}

void random_reseed(int32_t n) {
    g_random = (0x55ull << 32) | uint32_t(n);
}

uint64_t random_register() {
    return g_random;
}

}  // namespace values
