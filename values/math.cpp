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
constexpr uint64_t kTangentFastLimit = 0x4230000000000000;  // 2^36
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

// SIN and COS: S(z) = z (a7 + z (a6 + ... + z (a1 + z a0))), the
// coefficients from a7 down to a0.
constexpr Fixed kSinSeries[8] = {
    F(0xD5555555555553C9), F(0x111111111110B007), F(0x81A01A01A013E1A3), F(0x00171DE3A524F063),
    F(0x8000D7322A5AEE05), F(0x000005848F1A1AB5), F(0x8000001AE420DC08), F(0x000000006203FDA6),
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

// Fixed fractions, worked here rather than through real.cpp's out-of-line
// operations: the series are chains of dependent multiply-adds, and with the
// operations inline each term is one multiply, a few logical operations and an
// add. They give the bits of real.cpp's operations (same truncations, same
// ones'-complement add).
[[noreturn, gnu::cold, gnu::noinline]] void fixed_overflow() {
    raise_error(core::kErrFixedOverflow);
}

// The ones'-complement word of a fixed fraction: a positive one as it is, a
// negative one with its magnitude complemented (bit 63 stays set), which read
// as a signed integer is -1 - magnitude. The same operation turns such a word
// back into sign and magnitude.
constexpr uint64_t ones_word(uint64_t bits) {
    return bits ^ (uint64_t(int64_t(bits) >> 63) >> 1);
}

// The sum of two ones'-complement words without end-around carry; a signed
// overflow (a sum of magnitude 1 or more) is error 57.
inline uint64_t ones_sum(uint64_t a, uint64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(int64_t(a), int64_t(b), &sum)) [[unlikely]]
        fixed_overflow();
    return uint64_t(sum);
}

// f + g, as fixed_add.
inline Fixed fx_add(Fixed f, Fixed g) {
    return Fixed{ones_word(ones_sum(ones_word(f.bits), ones_word(g.bits)))};
}

// The top 64 bits of the product of two 63-bit magnitudes, shifted left one
// place: the magnitude of a fixed product (truncated).
inline uint64_t magnitude_product(uint64_t a, uint64_t b) {
    return uint64_t((unsigned __int128)a * b >> 64) << 1;
}

// f x g, as fixed_multiply.
inline Fixed fx_mul(Fixed f, Fixed g) {
    uint64_t sign = (f.bits ^ g.bits) & kSignBit;
    return Fixed{sign |
                 magnitude_product(f.bits & kFixedMagnitudeMask, g.bits & kFixedMagnitudeMask)};
}

// n / d for |n| < |d|, as fixed_divide (the largest magnitude when the
// guarantee does not hold).
inline Fixed fx_div(Fixed n, Fixed d) {
    uint64_t mn = n.bits & kFixedMagnitudeMask, md = d.bits & kFixedMagnitudeMask;
    if (mn == 0) return Fixed{};
    uint64_t sign = (n.bits ^ d.bits) & kSignBit;
    if (mn >= md) [[unlikely]]
        return Fixed{sign | kFixedMagnitudeMask};
    return Fixed{sign | detail::divide_128_by_64(mn >> 1, mn << 63, md)};
}

// A real as a fixed fraction, as real_to_fixed: the mantissa placed with the
// binary point above bit 62, bits below truncated, bits of 1 and above lost.
inline Fixed to_fixed(Real x) {
    uint64_t sign = x.bits & kSignBit;
    if (real_is_zero(x)) return Fixed{sign};
    uint64_t mantissa = (x.bits & kFractionMask) | (1ull << 52);
    int shift = real_exponent_field(x) - 1012;
    uint64_t magnitude = 0;
    if (shift >= 0 && shift < 64)
        magnitude = mantissa << shift;
    else if (shift < 0 && shift > -64)
        magnitude = mantissa >> -shift;
    return Fixed{sign | (magnitude & kFixedMagnitudeMask)};
}

constexpr Fixed fixed_negate(Fixed f) {
    return Fixed{f.bits ^ kSignBit};
}
// Halving: the magnitude shifted right one place (truncation), sign kept.
constexpr Fixed fixed_half(Fixed f) {
    return Fixed{(f.bits & kSignBit) | ((f.bits & kFixedMagnitudeMask) >> 1)};
}

// c[0] + w (c[1] + w (c[2] + ...)), innermost term last: Horner's scheme with
// one fixed multiply and one fixed add per coefficient. The running sum stays
// a ones'-complement word between the steps: its magnitude is the word
// exclusive-or its sign spread over all bits, and the product, given the sign
// of the sum exclusive-or that of w, goes back into a word the same way.
template <int N>
Fixed polynomial(Fixed w, const Fixed (&c)[N]) {
    const uint64_t w_magnitude = w.bits & kFixedMagnitudeMask;
    uint64_t sum = ones_word(c[N - 1].bits);
    for (int i = N - 2; i >= 0; --i) {
        uint64_t sign = uint64_t(int64_t(sum ^ w.bits) >> 63);
        uint64_t magnitude = sum ^ uint64_t(int64_t(sum) >> 63);
        uint64_t product = magnitude_product(w_magnitude, magnitude) ^ sign;
        sum = ones_sum(ones_word(c[i].bits), product);
    }
    return Fixed{ones_word(sum)};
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

// Reals in working form, as real.hpp's operations unpack a non-zero operand:
// the sign, the exponent field, and the mantissa with its leading one at bit
// 63 (11 zero bits below the stored fraction). Where a step's operand is made
// here (an exact multiple of a constant, a fraction just rounded to 53 bits)
// it goes to the operation in this form and is never packed only to be
// unpacked again; the operations below give real_add's and real_mul's bits.
struct Working {
    bool negative;
    int e;
    uint64_t m;
};

inline Working working(Real x) {
    return {real_is_negative(x), real_exponent_field(x), detail::working_mantissa(x)};
}

// (-1)^negative x n x 2^-scale for a non-zero n of at most 53 significant
// bits, so that the real is exact: n shifted up to bit 63, the exponent field
// 1086 - scale less that shift.
inline Working exact(bool negative, uint64_t n, int scale) {
    int lead = __builtin_clzll(n);
    return {negative, 1086 - scale - lead, n << lead};
}

// The real of a fixed fraction with a non-zero magnitude, rounded as
// fixed_to_real rounds it (pack's one bit below the kept 53). The exponent of
// a fraction is always within range.
inline Working fraction(Fixed f) {
    uint64_t m = f.bits & kFixedMagnitudeMask;
    int lead = __builtin_clzll(m);  // 1..63
    int e = 1023 - lead;
    if (lead < 11) {
        uint64_t kept = ((m >> (10 - lead)) + 1) >> 1;  // 53 bits, or 2^53 on a carry
        int carry = int(kept >> 53);
        m = (kept >> carry) << 11;
        e += carry;
    } else {
        m <<= lead;
    }
    return {(f.bits & kSignBit) != 0, e, m};
}

// A working value as a real; exact, as its mantissa has no bits below bit 11.
inline Real packed(Working w) {
    return Real{(w.negative ? kSignBit : 0) | (uint64_t(w.e) << 52) | ((w.m << 1) >> 12)};
}

// A fixed fraction as a real, as fixed_to_real.
inline Real from_fixed(Fixed f) {
    return (f.bits & kFixedMagnitudeMask) == 0 ? Real{} : packed(fraction(f));
}

// real_mul of two non-zero operands. The top half of the product of two
// mantissas with bit 63 set has its leading one at bit 63 or 62, so pack's
// normalisation is one shift of 11 or 10 places, rounded on the last bit out.
inline Real working_product(Working x, Working y) {
    const uint64_t p = uint64_t((unsigned __int128)x.m * y.m >> 64);
    const int lead = int(~p >> 63);
    return detail::pack_top(uint64_t(x.negative != y.negative) << 63, x.e + y.e - 1022 - lead, p << lead);
}

// real_add(x, y) of two non-zero operands: the smaller aligned with its low
// bits lost, an exact cancellation a zero with x's sign.
//
// As in real_add, the larger magnitude is taken first (equal ones as they
// come): the smaller is shifted, and a difference never borrows.
inline Real working_sum(Working x, Working y) {
    if (y.e > x.e || (y.e == x.e && y.m > x.m)) {
        const Working t = x;
        x = y;
        y = t;
    }
    const int d = x.e - y.e;
    if (d >= 64) return packed(x);
    const uint64_t my = y.m >> d;
    const uint64_t sign = uint64_t(x.negative) << 63;
    int e = x.e;
    if (x.negative == y.negative) {
        uint64_t sum = x.m + my;
        if (sum < my) {  // carry out of bit 63: take it back in at the top
            sum = (sum >> 1) | kSignBit;
            ++e;
        }
        return detail::pack_top(sign, e, sum);
    }
    const uint64_t difference = x.m - my;
    if (difference == 0) return Real{sign};
    const int lead = __builtin_clzll(difference);
    return detail::pack_top(sign, e - lead, difference << lead);
}

// real_add(x, y).
inline Real sum(Real x, Real y) {
    if (real_is_zero(y)) return x;
    if (real_is_zero(x)) return y;
    return working_sum(working(x), working(y));
}

// real_add(x, y) for a non-zero y in working form.
inline Real working_sum(Real x, Working y) {
    return real_is_zero(x) ? packed(y) : working_sum(working(x), y);
}

// real_add(x, y) for a non-zero x in working form.
inline Real working_sum(Working x, Real y) {
    return real_is_zero(y) ? packed(x) : working_sum(x, working(y));
}

// The nearest whole number to real_mul(v, c), halves rounded up, for a
// non-negative v and a positive c whose product is below 2^52: the mantissa
// product rounded as pack rounds it, then to the whole number, without
// building the real.
inline uint64_t nearest_whole_product(Real v, Real c) {
    if (real_is_zero(v)) return 0;
    uint64_t p = uint64_t(
        (unsigned __int128)detail::working_mantissa(v) * detail::working_mantissa(c) >> 64);
    int lead = int(~p >> 63);  // the product of two mantissas is at least 2^62
    uint64_t kept = ((p >> (10 - lead)) + 1) >> 1;
    int carry = int(kept >> 53);
    kept >>= carry;
    // The product is kept x 2^(power - 52).
    int power =
        real_exponent_field(v) + real_exponent_field(c) - 1022 - lead + carry - kExponentBias;
    if (power < -1) return 0;  // below 0.5 (and an underflow to 0)
    int shift = 52 - power;
    return (kept + (1ull << (shift - 1))) >> shift;
}

// y + y x f, as real_add(y, real_mul(y, fixed_to_real(f))): y itself when
// either is zero.
inline Real plus_times_fraction(Real y, Fixed f) {
    if (real_is_zero(y) || (f.bits & kFixedMagnitudeMask) == 0) return y;
    return sum(y, working_product(working(y), fraction(f)));
}

// The high parts of pi and ln 2 have short mantissas: C1 = 3217/1024 and
// L1 = 355/512. Their products with a whole number below 2^37 fit in 53 bits,
// so real_mul gives them exactly: the integer product as an exact real.
constexpr uint64_t kPiHighNumerator = 3217;
constexpr uint64_t kLn2HighNumerator = 355;
static_assert(integer_to_real(3217).bits - (10ull << 52) == kPiHigh.bits, "C1 is 3217/1024");
static_assert(integer_to_real(355).bits - (9ull << 52) == kLn2High.bits, "L1 is 355/512");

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
    Fixed y = fx_add(fx_mul(kSqrSlope, f), kSqrOffset);
    for (int step = 0; step < 3; ++step) y = fx_add(fixed_half(y), fx_div(half_f, y));
    if (e & 1) {
        // Odd exponent: take sqrt(1/2) into the fraction, and round that
        // product once at bit 8 before the conversion rounds it again.
        y = fx_mul(y, kRootHalf);
        if (y.bits & 0x80) y.bits += 0x100;
        ++e;
    }
    Real r = from_fixed(y);
    return Real{(r.bits & ~kExponentMask) | (uint64_t(1022 + e / 2) << 52)};
}

// SIN (cosine false) and COS (cosine true).
[[gnu::noinline]] Real sine(Real x, bool cosine) {
    bool negative = !cosine && real_is_negative(x);
    Real a = real_abs(x);
    Real v = cosine ? sum(a, kHalfPi) : a;  // the value that finds k
    if (v.bits >= kTrigLimit) raise_error(core::kErrAccuracyLost);
    uint64_t k = nearest_whole_product(v, kInversePi);
    if (k & 1) negative = !negative;
    Real r = a;
    if (cosine || k != 0) {
        // k pi taken off in two parts; for COS k is a half-integer, so that
        // a - k pi = a + pi/2 - (whole k) pi. (With v >= pi/2 the product is at
        // least 0.5, so k >= 1 for COS; k = 0 would stand for -0.5.) The
        // multiple is n/2^half with n = k for SIN and 2k - 1 for COS, n < 2^37,
        // so that n x 3217 has at most 49 bits and k C1 is exact.
        bool below = cosine && k == 0;
        uint64_t n = !cosine ? k : below ? 1 : 2 * k - 1;
        int half = cosine ? 1 : 0;
        Real minus_k_c2 = working_product(exact(!below, n, half), working(kPiLow));
        r = sum(working_sum(a, exact(!below, n * kPiHighNumerator, 10 + half)), minus_k_c2);
    }
    if ((r.bits & kMagnitudeMask) >= kSinNegligible) {
        Fixed h = to_fixed(real_scale(r, -1));
        Fixed z = fx_mul(h, h);
        r = plus_times_fraction(r, fx_mul(z, polynomial(z, kSinSeries)));
    }
    if (negative) r = real_negate(r);
    return no_negative_zero(r);
}

// y + y x P(w)/Q(w) of ASN and ACS.
[[gnu::noinline]] Real arcsine_series(Real y, Fixed w) {
    Fixed p = fx_mul(w, polynomial(w, kAsnP));
    Fixed q = polynomial(w, kAsnQ);
    return plus_times_fraction(y, fx_div(p, q));
}

// The same with the series in its short form (below, with the others).
[[gnu::always_inline]] inline Real arcsine_series_fast(Real y, Fixed w);

// SQR in its short form (below).
[[gnu::always_inline]] inline Real square_root_fast(Real x);

// The common part of ASN and ACS for a = |x|: the partial result, and whether
// a >= 0.5 took the reduced form asin a = pi/2 - 2 asin sqrt((1 - a)/2), in
// which the partial result leaves out the pi/2.
[[gnu::always_inline]] inline Real arcsine_partial(Real a, bool& reduced) {
    reduced = a.bits >= kHalf.bits;
    if (!reduced) {
        if (a.bits < kAsnNegligible) return a;
        Fixed fa = to_fixed(a);
        return arcsine_series_fast(a, fx_mul(fa, fa));
    }
    if (a.bits > kOne.bits) raise_error(core::kErrArgument);
    if (a == kOne) return Real{};
    Real g = real_scale(sum(kOne, real_negate(a)), -1);
    // real_mul(-2, SQR g): the mantissa product with 2^63 is the root's
    // mantissa halved, normalised back by one place with its low bits zero,
    // so the product is exact: the root with the sign set and the exponent
    // field one more (the root of g < 1/2 is below 1).
    Real y = Real{(square_root_fast(g).bits + (1ull << 52)) | kSignBit};
    return arcsine_series_fast(y, to_fixed(g));
}

// LN of a positive real whose exponent field is not zero.
[[gnu::noinline]] Real natural_log(Real x) {
    int e = real_exponent_field(x) - 1022;
    uint64_t f = fixed_fraction_of(x);
    // z = (f - 1)/(f + 1), or for f up to sqrt(1/2) the same of 2f with e one
    // less; q = 2z. Both differences are exact.
    Fixed znum, zden;
    if (f - 0x4000000000000000 > kLnSwitch) {
        znum = F(kSignBit | (kSignBit - f));
        zden = fx_add(F(f >> 1), kFixedHalf);
    } else {
        --e;
        znum = F(f - 0x4000000000000000);
        zden = fx_add(fixed_half(znum), kFixedHalf);
    }
    Fixed q = fx_div(znum, zden);
    Fixed w = fx_mul(q, q);
    Fixed a = fx_add(kLnA0, fx_mul(kLnA1, w));
    Fixed b = fx_add(kLnB0, fx_mul(w, fx_add(kLnB1, fx_mul(w, kLnB2))));
    Fixed r = fx_mul(w, fx_add(kLnC, fx_div(a, b)));
    // q (1 + r) as (4 znum) x ((1 + r)/4 / zden), so that the truncated q
    // itself is not used. 4 znum = m x 2^-61 is exact as a real (znum has at
    // most 53 bits: f's lowest is bit 10), so the product is formed from m.
    Fixed quarter = fx_add(kFixedQuarter, F(r.bits >> 2));
    Fixed y = fx_div(quarter, zden);
    uint64_t m = znum.bits & kFixedMagnitudeMask;
    Real big_r = m == 0 || (y.bits & kFixedMagnitudeMask) == 0
                     ? Real{}
                     : working_product(exact((znum.bits & kSignBit) != 0, m, 61), fraction(y));
    // LN(x) = e L1 + (e L2 + R). For e = 0 both products are +0 and the sums
    // leave R as it is (R is never -0: a zero 4 znum is +0, and so is its
    // product).
    if (e == 0) return big_r;
    bool negative = e < 0;
    uint64_t n = uint64_t(negative ? -e : e);
    Real e_l2 = working_product(exact(negative, n, 0), working(kLn2Low));
    return working_sum(exact(negative, n * kLn2HighNumerator, 9), sum(e_l2, big_r));
}

// EXP, the routine the fast form below falls back on.
[[gnu::noinline]] Real exp_general(Real x) {
    uint64_t magnitude = x.bits & kMagnitudeMask;
    if ((magnitude >> 48) >= kExpTooBigTop16) raise_error(core::kErrTooBig);
    if (magnitude < kExpNegligible) return kOne;
    // x = n ln 2 + g with |g| <= ln 2 / 2, n the nearest whole number to
    // x/ln 2 (which has x's sign: it cannot underflow here); n ln 2 taken off
    // in two parts, n L1 exact. For n = 0 both products are +0 and g is x.
    bool negative = real_is_negative(x);
    uint64_t n = nearest_whole_product(real_abs(x), kInverseLn2);  // at most 1016
    Real g = x;
    if (n != 0) {
        Real minus_n_l2 = working_product(exact(!negative, n, 0), working(kLn2Low));
        g = sum(working_sum(x, exact(!negative, n * kLn2HighNumerator, 9)), minus_n_l2);
    }
    Fixed gf = to_fixed(g);
    Fixed z = fx_mul(gf, gf);
    Fixed p = fx_add(kExpP0, fx_mul(z, fx_add(kExpP1, fx_mul(z, kExpP2))));
    Fixed q = fx_add(kExpQ0, fx_mul(z, fx_add(kExpQ1, fx_mul(z, kExpQ2))));
    Fixed gp = fx_mul(gf, p);
    // e^g / 2 = 1/2 + g P / (Q - g P).
    Fixed half_exp = fx_add(kFixedHalf, fx_div(gp, fx_add(q, fixed_negate(gp))));
    int scale = (negative ? -int(n) : int(n)) + 1;
    return real_scale(from_fixed(half_exp), scale);
}

// ---------------------------------------------------------------------------
// SIN, COS, EXP, LN and the series of ATN, ASN and ACS again, with the reals
// between the steps kept unpacked (no pack, no unpack, no zero tests between
// them). Each step is one of the steps of the routines above, done with the
// knowledge of its operands' signs and sizes that its place in the function
// gives; where that knowledge holds, the step has the same bits. Every fact
// relied on is checked on the side, folded into one word and tested once at
// the end; when one fails, or a case comes up that the forms do not cover (a
// zero, a result out of range), the work is done again by the routine above
// (from the start for SIN, COS, EXP and LN; the series for the others).

using u128 = unsigned __int128;

// c ? a : b (the compiler chooses between a branch and a conditional move).
inline uint64_t pick(bool c, uint64_t a, uint64_t b) {
    return c ? a : b;
}

// A non-zero real unpacked: the sign as a word (0 or the sign bit), the
// exponent field, and the working mantissa (leading one at bit 63, its 11
// low bits zero).
struct Unpacked {
    uint64_t s;
    int64_t e;
    uint64_t m;
};

inline Unpacked pick(bool c, Unpacked a, Unpacked b) {
    return c ? a : b;
}

inline Unpacked unpack(Real x) {
    return {x.bits & kSignBit, int64_t(real_exponent_field(x)), detail::working_mantissa(x)};
}

// The real of an unpacked value.
inline Real pack_unpacked(Unpacked u) {
    return Real{u.s | (uint64_t(u.e) << 52) | ((u.m << 1) >> 12)};
}

// The magnitude as an ordering key: the exponent field above the mantissa,
// the order in which real_add takes its operands.
inline u128 magnitude_key(Unpacked u) {
    return (u128(uint64_t(u.e)) << 64) | u.m;
}

// pack_top(s, e, v) for a v with bit 63 set, left unpacked. pack_top keeps
// r = floor((v/2^10 + 1)/2) = floor((v + 2^10)/2^11), the top 53 bits
// rounded on the next one: as a working mantissa that is v + 2^10 with its
// 11 low bits cleared, unless the sum passes 2^64 (r = 2^53), when the
// exponent goes up by one and the mantissa is 2^63 (the cleared sum is then
// 0, and bit 63, set in any other case, supplies it). An exponent outside
// 0..2047, which pack would refuse or flush, is marked bad.
inline Unpacked rounded(uint64_t s, int64_t e, uint64_t v, uint64_t& bad) {
    const uint64_t sum = v + 1024;
    const int64_t top = e + int64_t(sum < 1024);
    bad |= uint64_t(top) >= 2048;
    return {s, top, (sum & ~uint64_t(2047)) | kSignBit};
}

// (-1)^s x n x 2^-scale for a non-zero n of at most 53 bits, as exact().
inline Unpacked exact_unpacked(uint64_t s, uint64_t n, int scale) {
    const int lead = __builtin_clzll(n);
    return {s, 1086 - scale - lead, n << lead};
}

// real_mul of two non-zero reals, as working_product.
inline Unpacked product(Unpacked x, Unpacked y, uint64_t& bad) {
    const uint64_t p = uint64_t(u128(x.m) * y.m >> 64);
    const int lead = int(~p >> 63);
    return rounded(x.s ^ y.s, x.e + y.e - 1022 - lead, p << lead, bad);
}

// The rest of real_add once its operands are in order (big's magnitude at
// least small's): small aligned with its low bits lost, then the sum or the
// difference, normalised and rounded. The sum's carry and the difference's
// normalisation are both a shift, one place right or by the count of leading
// zeros left. An exact cancellation (a zero) is bad.
inline Unpacked ordered_sum(Unpacked big, Unpacked small, uint64_t& bad) {
    const uint64_t d = uint64_t(big.e - small.e);
    const uint64_t aligned = pick(d < 64, small.m >> (d & 63), 0);
    const bool same = big.s == small.s;
    const uint64_t t = pick(same, big.m + aligned, big.m - aligned);
    const bool carry = same & (t < aligned);
    const uint64_t v = pick(carry, (t >> 1) | kSignBit, t);
    bad |= v == 0;
    const int lead = __builtin_clzll(v | 1);
    return rounded(big.s, big.e + int64_t(carry) - lead, v << lead, bad);
}

// real_add(x, y) of two non-zero reals: the larger magnitude first, equal
// ones as they come.
inline Unpacked add(Unpacked x, Unpacked y, uint64_t& bad) {
    const bool swap = magnitude_key(y) > magnitude_key(x);
    return ordered_sum(pick(swap, y, x), pick(swap, x, y), bad);
}

// nearest_whole_product(v, c) for a positive c and a v whose product with c
// is below 2^36, when a product below 1/2 (so that the result is 0) is known
// from the exponent alone, as the callers know it. With P the top half of
// the mantissas' product, lead its leading zero (0 or 1) and T = 2108 less
// the two exponent fields, the product rounded to 53 bits is
// floor((P + 2^(10 - lead)) / 2^(11 - lead)) units of 2^(T - 11 + lead) (a
// carry to 2^53 is the same value), and its nearest whole number, halves up,
// floor((P + 2^(10 - lead) + 2^(T - 1)) / 2^T): floors of floors by powers of
// two are one floor. Halving P first (the added terms are even) keeps the
// sum in 64 bits for T <= 64; for T > 64 the product is below 1/2.
inline uint64_t nearest_whole(Unpacked v, Real c) {
    const uint64_t p = uint64_t(u128(v.m) * detail::working_mantissa(c) >> 64);
    const int64_t t = 2108 - v.e - real_exponent_field(c);
    const uint64_t sum = (p >> 1) + (1ull << ((t - 2) & 63)) + (256ull << (p >> 63));
    return pick(t <= 64, sum >> ((t - 1) & 63), 0);
}

// A real's magnitude as a fixed fraction for a real below 1 in magnitude:
// to_fixed's shift of the 53-bit mantissa is the working mantissa shifted
// right by 1023 - e (its 11 low bits are zero), nothing left from 64 places.
inline uint64_t fixed_magnitude(Unpacked u) {
    const uint64_t count = uint64_t(1023 - u.e);
    return pick(count < 64, u.m >> (count & 63), 0);
}

// working_sum(x, exact m c) for a non-zero real x and the whole multiple
// m c of a short constant c = num/2^scale (C1 or L1; the multiple has the
// other sign from x), as the reductions have them: m c within a factor 3 of
// |x| and ulp(x) at most 2^-scale. Then m c is a whole number of units
// ulp(x), fewer than 2^64 of them, so that the alignment shifts one operand
// by at most 11 places (losing nothing: 11 low bits are zero) and the
// difference is exact; if it has at most 53 bits, the rounding changes
// nothing either. So the sum is the integer difference of the two in units
// of ulp(x), normalised. All of it is checked: the shift to units of ulp(x),
// that m c fits in a word in those units, and that the difference is not
// zero and has at most 53 bits.
inline Unpacked short_difference(Real x, uint64_t multiple, int scale, uint64_t& bad) {
    const int64_t e = real_exponent_field(x);
    const uint64_t mantissa = (x.bits & kFractionMask) | (1ull << 52);
    const uint64_t shift = uint64_t(1075 - scale - e);
    const uint64_t scaled = multiple << (shift & 63);
    bad |= (shift > 63) | ((scaled >> (shift & 63)) != multiple);
    const int64_t d = int64_t(mantissa - scaled);
    const uint64_t negative = uint64_t(d >> 63);
    const uint64_t magnitude = (uint64_t(d) ^ negative) - negative;
    bad |= (magnitude - 1) >> 53;  // zero, or more than 53 bits
    const int lead = __builtin_clzll(magnitude | 1);
    return {(x.bits & kSignBit) ^ (negative << 63), e + 11 - lead, magnitude << lead};
}

// The constants of Horner's scheme of polynomial() for a w of sign 0 when
// every partial sum has the sign of its coefficient, in one of two patterns:
//
// - alternating signs (the sine and arcsine series, where each term is well
//   below the one before): each step adds magnitudes of opposite signs. With
//   c negative of magnitude C and the product P positive, the ones'-complement
//   sum is P - C - 1, negative, of magnitude C - P; with c positive it is
//   C - P - 1. So a step is C' - P, C' the magnitude less one when c is
//   positive. A partial sum of the other sign shows as a borrow into bit 63.
// - one sign (the arctangent series): two positives add as they are; two
//   negatives, -1 - C and -1 - P as words, give -2 - C - P, of magnitude
//   C + P + 1. So a step is C' + P, C' the magnitude plus one when c is
//   negative. A sum of magnitude 1 or more, fixed_add's overflow, sets bit 63.
//
// Either way bit 63 of a step marks a failed assumption: the bits are
// collected in `flags`, and the routine above then does the work (raising
// the overflow where there is one).
struct SeriesSteps {
    bool alternating;
    uint64_t last;      // the innermost coefficient's magnitude
    uint64_t steps[8];  // C' from the second innermost coefficient out
};

template <int N>
constexpr SeriesSteps series_steps(const Fixed (&c)[N], bool alternating) {
    static_assert(N >= 2 && N <= 9);
    SeriesSteps a{alternating, c[N - 1].bits & kFixedMagnitudeMask, {}};
    for (int i = N - 2, j = 0; i >= 0; --i, ++j) {
        const bool negative = (c[i].bits & kSignBit) != 0;
        const bool inner_negative = (c[i + 1].bits & kSignBit) != 0;
        if ((negative != inner_negative) != alternating) throw "the signs are not of the pattern";
        const uint64_t magnitude = c[i].bits & kFixedMagnitudeMask;
        a.steps[j] = alternating ? (negative ? magnitude : magnitude - 1) : magnitude + (negative ? 1 : 0);
    }
    return a;
}

// The magnitude of polynomial(w, c) for a w of sign 0, as above; Steps is
// the number of coefficients less one.
template <const SeriesSteps& A, int Steps>
inline uint64_t series_magnitude(uint64_t w, uint64_t& flags) {
    uint64_t m = A.last;
#pragma GCC unroll 8
    for (int j = 0; j < Steps; ++j) {
        m = A.alternating ? A.steps[j] - magnitude_product(w, m) : A.steps[j] + magnitude_product(w, m);
        flags |= m;
    }
    return m;
}

constexpr SeriesSteps kSinSteps = series_steps(kSinSeries, true);
static_assert((kSinSeries[0].bits & kSignBit) != 0, "the sine series sums to a negative");
constexpr SeriesSteps kAsnPSteps = series_steps(kAsnP, true);
constexpr SeriesSteps kAsnQSteps = series_steps(kAsnQ, true);
static_assert((kAsnP[0].bits & kSignBit) == 0 && (kAsnQ[0].bits & kSignBit) == 0,
              "the arcsine series sum to positives");
constexpr SeriesSteps kAtnPSteps = series_steps(kAtnP, false);  // negatives
constexpr SeriesSteps kAtnQSteps = series_steps(kAtnQ, false);  // positives
static_assert((kAtnP[0].bits & kSignBit) != 0 && (kAtnQ[0].bits & kSignBit) == 0);

// y + y x f, as plus_times_fraction, for a non-zero y and a fraction f, of
// the sign negative_f, whose magnitude is f_normal x 2^-(63 + f_lead) with
// f_normal's bit 63 set, below 1/2 (y f then has a smaller exponent than y,
// checked). For a negative f, y f has the other sign from y and the sum is a
// difference whose leading one is at bit 63 or 62 (checked); for a positive
// one it is a sum whose carry, if any, is a shift of one place. Returns
// pack_top's operands.
struct PackOperands {
    uint64_t s;
    int64_t e;
    uint64_t m;
};

template <bool negative_f>
inline PackOperands plus_times_small_fraction(Unpacked y, uint64_t f_normal, int f_lead, uint64_t& bad) {
    const Unpacked uf = rounded(negative_f ? kSignBit : 0, 1023 - f_lead, f_normal, bad);
    const Unpacked yf = product(y, uf, bad);
    bad |= yf.e >= y.e;
    const uint64_t d = uint64_t(y.e - yf.e);
    const uint64_t aligned = pick(d < 64, yf.m >> (d & 63), 0);
    if (negative_f) {
        const uint64_t difference = y.m - aligned;
        bad |= (difference >> 62) == 0;
        const int lead = int(~difference >> 63);
        return {y.s, y.e - lead, difference << lead};
    }
    const uint64_t total = y.m + aligned;
    const uint64_t carry = uint64_t(total < aligned);
    return {y.s, y.e + int64_t(carry), (total >> carry) | (carry << 63)};
}

// The counts of the reduction of SIN and COS from v (a, or a + pi/2 for
// COS): k, the nearest whole number of v/pi, whose oddness turns the sign,
// and n, the multiple of pi/2^half taken off (k for SIN, at least 1; 2k - 1
// for COS, where k = 0 is left to the original routine).
struct ReductionCounts {
    uint64_t k, n;
};
template <bool cosine>
[[gnu::always_inline]] inline ReductionCounts reduction_counts(Unpacked v, uint64_t& negative, uint64_t& bad) {
    const uint64_t k = nearest_whole(v, kInversePi);
    negative ^= k << 63;
    bad |= cosine & (k == 0);
    const uint64_t kk = k | (k == 0);
    return {k, cosine ? 2 * kk - 1 : kk};
}

// The end of the reduction of SIN and COS: the first step's r1 with n C2 /
// 2^half taken off (C2 is negative, so a sum), or a itself for SIN with k =
// 0, when the reduction's facts do not count; what the series needs of r
// (at least the negligible size and below 2, so that h = r/2 is a fraction)
// joins `bad`.
template <bool cosine>
[[gnu::always_inline]] inline Unpacked reduction_end(Unpacked ua, Unpacked r1, uint64_t n, uint64_t k,
                                                     uint64_t reduce_bad, uint64_t& bad) {
    constexpr int half = cosine ? 1 : 0;
    const Unpacked kc2 = product(exact_unpacked(kSignBit, n, half), unpack(kPiLow), reduce_bad);
    const Unpacked reduced = add(r1, kc2, reduce_bad);
    const bool use_reduced = cosine || k != 0;
    const Unpacked r = pick(use_reduced, reduced, ua);
    bad |= pick(use_reduced, reduce_bad, 0);
    const uint64_t r_magnitude = (uint64_t(r.e) << 52) | ((r.m << 1) >> 12);
    bad |= (r_magnitude < kSinNegligible) | (r.e > 1023);
    return r;
}

// SIN and COS as sine() computes them. For k >= 1 (a >= 1 for COS) the
// first step of the reduction is the exact difference a - n C1/2^half; its
// second adds n |C2| / 2^half (C2 is negative), positive. The series sum is
// negative and z below 1, so f = z S is negative and below 1/2 in magnitude
// (checked): r f has the other sign from r and a smaller exponent, and r + r f
// is a difference whose leading one is at bit 63 or 62. f's leading one is
// at z's or one below (S lies between 1/2 and 1), so z's leading zeros,
// counted beside the series, place it. For SIN with k = 0 the reduced value
// is a itself: the reduction is worked all the same (k taken as 1) and not
// used.
template <bool cosine>
[[gnu::always_inline]] inline Real sine_fast(Real x) {
    uint64_t negative = cosine ? 0 : x.bits & kSignBit;
    const Real a = real_abs(x);
    const Unpacked ua = unpack(a);
    uint64_t bad = uint64_t(real_is_zero(a));
    Unpacked v = ua;
    if (cosine) {
        // a + pi/2, a sum of positives (a = 0 is left to sine()).
        v = add(ua, unpack(kHalfPi), bad);
        if (bad) [[unlikely]]
            return sine(x, cosine);
    }
    if (pack_unpacked(v).bits >= kTrigLimit) raise_error(core::kErrAccuracyLost);
    if (!cosine && a.bits < kSinNegligible) return no_negative_zero(x);
    // For SIN a >= 1/2 for any k >= 1 and a < 1 gives k = 0; for COS
    // v >= pi/2.
    const auto [k, n] = reduction_counts<cosine>(v, negative, bad);
    constexpr int half = cosine ? 1 : 0;
    uint64_t reduce_bad = 0;
    Unpacked r1;
    if (cosine && ua.e < 1023) {
        // a below 1: k is 1 (0 is refused above), C1/2 is the larger, and
        // the general sum aligns a.
        r1 = ordered_sum(exact_unpacked(kSignBit, kPiHighNumerator, 11), ua, reduce_bad);
        reduce_bad |= n != 1;
    } else {
        r1 = short_difference(a, n * kPiHighNumerator, 10 + half, reduce_bad);
    }
    const Unpacked r = reduction_end<cosine>(ua, r1, n, k, reduce_bad, bad);
    const uint64_t h = r.m >> ((1024 - r.e) & 63);
    const uint64_t z = magnitude_product(h, h);
    const int z_lead = __builtin_clzll(z | 1);
    uint64_t borrows = 0;
    const uint64_t series = series_magnitude<kSinSteps, 7>(z, borrows);
    const uint64_t f = magnitude_product(z, series);  // z S, negative
    const uint64_t f_shifted = f << z_lead;
    const int one_more = int(~f_shifted >> 63);
    const uint64_t f_normal = f_shifted << one_more;
    bad |= (borrows >> 63) | (f >> 62) | (~f_normal >> 63);
    const PackOperands result = plus_times_small_fraction<true>(r, f_normal, z_lead + one_more, bad);
    if (bad) [[unlikely]]
        return sine(x, cosine);
    return detail::pack_top(negative ^ result.s, int(result.e), result.m);
}

// TAN as math_tan computes it, real_div(SIN x, COS x), for 2^-26 x 1.0625
// <= |x| < 2^36 (neither function raises its error there, and SIN's early
// return for a negligible x is not taken). The steps are sine_fast's, split
// in three (the reduction, the series, the last step) so that the two chains
// run side by side, the two series one step of each at a time: each is a
// chain of dependent multiplies, and together they take little longer than
// one. Neither result is packed: real_div's divide takes them unpacked. Both
// are non-zero and within range (checked), so real_div's tests of zero do not
// apply; the halved mantissas, each between 2^62 and 2^63, give a quotient
// between 2^62 and 2^64, normalised as real_div does.
//
// The reduction: the reduced value r, and the sign of the result.
template <bool cosine>
[[gnu::always_inline]] inline Unpacked sine_reduced(Real x, uint64_t& negative_out, uint64_t& bad) {
    uint64_t negative = cosine ? 0 : x.bits & kSignBit;
    const Real a = real_abs(x);
    const Unpacked ua = unpack(a);
    Unpacked v = ua;
    if (cosine) v = add(ua, unpack(kHalfPi), bad);
    const auto [k, n] = reduction_counts<cosine>(v, negative, bad);
    constexpr int half = cosine ? 1 : 0;
    uint64_t reduce_bad = 0;
    Unpacked r1;
    if (cosine) {
        const Unpacked below = ordered_sum(exact_unpacked(kSignBit, kPiHighNumerator, 11), ua, reduce_bad);
        uint64_t above_bad = 0;
        const Unpacked above = short_difference(a, n * kPiHighNumerator, 10 + half, above_bad);
        const bool small = ua.e < 1023;
        r1 = pick(small, below, above);
        reduce_bad = pick(small, reduce_bad | (n != 1), above_bad);
    } else {
        r1 = short_difference(a, n * kPiHighNumerator, 10 + half, reduce_bad);
    }
    const Unpacked r = reduction_end<cosine>(ua, r1, n, k, reduce_bad, bad);
    negative_out = negative;
    return r;
}

// r + r z S(z) for the reduced r, z = (r/2)^2, negative as given.
[[gnu::always_inline]] inline PackOperands sine_tail(Unpacked r, uint64_t z, uint64_t series,
                                                     uint64_t negative, uint64_t& bad) {
    const int z_lead = __builtin_clzll(z | 1);
    const uint64_t f = magnitude_product(z, series);
    const uint64_t f_shifted = f << z_lead;
    const int one_more = int(~f_shifted >> 63);
    const uint64_t f_normal = f_shifted << one_more;
    bad |= (f >> 62) | (~f_normal >> 63);
    PackOperands result = plus_times_small_fraction<true>(r, f_normal, z_lead + one_more, bad);
    result.s ^= negative;
    return result;
}

[[gnu::noinline]] Real tangent(Real x);

[[gnu::always_inline]] inline Real tangent_fast(Real x) {
    const uint64_t magnitude = x.bits & kMagnitudeMask;
    if (magnitude - kSinNegligible >= kTangentFastLimit - kSinNegligible) [[unlikely]]
        return tangent(x);
    uint64_t bad = 0, negative_s, negative_c;
    const Unpacked rs = sine_reduced<false>(x, negative_s, bad);
    const Unpacked rc = sine_reduced<true>(x, negative_c, bad);
    const uint64_t hs = rs.m >> ((1024 - rs.e) & 63), hc = rc.m >> ((1024 - rc.e) & 63);
    const uint64_t zs = magnitude_product(hs, hs), zc = magnitude_product(hc, hc);
    // The two series step by step side by side (series_magnitude).
    uint64_t ms = kSinSteps.last, mc = kSinSteps.last, borrows = 0;
#pragma GCC unroll 8
    for (int j = 0; j < 7; ++j) {
        ms = kSinSteps.steps[j] - magnitude_product(zs, ms);
        mc = kSinSteps.steps[j] - magnitude_product(zc, mc);
        borrows |= ms | mc;
    }
    bad |= borrows >> 63;
    const PackOperands sp = sine_tail(rs, zs, ms, negative_s, bad);
    const PackOperands cp = sine_tail(rc, zc, mc, negative_c, bad);
    const Unpacked s = rounded(sp.s, sp.e, sp.m, bad);
    const Unpacked c = rounded(cp.s, cp.e, cp.m, bad);
    const uint64_t dividend = s.m >> 1, divisor = c.m >> 1;
    uint64_t quotient = detail::divide_128_by_64(dividend >> 1, dividend << 63, divisor);
    const int lead = int(~quotient >> 63);
    if (bad) [[unlikely]]
        return tangent(x);
    return detail::pack_top(s.s ^ c.s, int(s.e - c.e + 1023 - lead), quotient << lead);
}

// EXP as math_exp computes it (after its range checks). The reduction is
// that of SIN with ln 2 for pi and x of either sign: n L1 has the other sign
// from x (and for n >= 1, |x| >= 1/4), n L2 (L2 negative) x's sign.
// |g| <= ln 2 / 2, so g is a fraction and the series are sums of positives;
// g P has g's sign, and each of the mixed sums Q - g P and
// 1/2 + g P / (Q - g P) is either the plain sum of the magnitudes or their
// difference less one, as g is negative or positive. With n = 0, g is x: the
// reduction is worked with n taken as 1 and not used. e^g / 2 lies between
// 0.35 and 0.71, its leading one at bit 62 or 61.
[[gnu::always_inline]] inline Real exp_fast(Real x) {
    const uint64_t magnitude = x.bits & kMagnitudeMask;
    if ((magnitude >> 48) >= kExpTooBigTop16) raise_error(core::kErrTooBig);
    if (magnitude < kExpNegligible) return kOne;
    const uint64_t sx = x.bits & kSignBit;
    // |x| < 1/4 gives n = 0.
    const uint64_t n = nearest_whole(unpack(Real{magnitude}), kInverseLn2);  // at most 1016
    const uint64_t nn = n | (n == 0);
    const Unpacked ux = unpack(x);
    uint64_t reduce_bad = 0;
    const Unpacked nl2 = product(exact_unpacked(sx ^ kSignBit, nn, 0), unpack(kLn2Low), reduce_bad);
    const Unpacked g1 = short_difference(x, nn * kLn2HighNumerator, 9, reduce_bad);
    const Unpacked reduced = add(g1, nl2, reduce_bad);
    const Unpacked g = pick(n != 0, reduced, ux);
    uint64_t bad = pick(n != 0, reduce_bad, 0);
    bad |= g.e > 1022;  // |g| < 1/2
    const uint64_t gf = fixed_magnitude(g);
    const uint64_t z = magnitude_product(gf, gf);
    const uint64_t p = kExpP0.bits + magnitude_product(z, kExpP1.bits + magnitude_product(z, kExpP2.bits));
    const uint64_t q = kExpQ0.bits + magnitude_product(z, kExpQ1.bits + magnitude_product(z, kExpQ2.bits));
    const uint64_t gp = magnitude_product(gf, p);
    // All ones for a negative g, zero for a positive one.
    const uint64_t negative_g = uint64_t(int64_t(g.s) >> 63);
    const uint64_t denominator = q + (gp ^ ~negative_g);  // Q + |gP|, or Q - gP - 1
    bad |= (denominator >> 63) | (gp >= denominator);
    const uint64_t quotient = detail::divide_128_by_64(gp >> 1, gp << 63, denominator);
    // A zero quotient is +0 (fx_div), which adds as it is.
    const uint64_t negative_q = negative_g & -uint64_t(gp != 0);
    const uint64_t half_exp = kFixedHalf.bits + (quotient ^ negative_q);
    bad |= (half_exp >> 63) | ((half_exp >> 61) == 0);
    const int lead = 2 - int(half_exp >> 62);
    const int scale = (sx ? -int(n) : int(n)) + 1;
    if (bad) [[unlikely]]
        return exp_general(x);
    return detail::pack_top(0, 1023 - lead + scale, half_exp << lead);
}

// floor(n x 2^63 / zden) for 0 <= n < zden, zden between 2^62 and 2^63 (so
// that d = 2 zden has bit 63 set and the quotient is floor(n x 2^64 / d)),
// given v = floor((2^128 - 1) / d) - 2^64: the division of a two-word number
// by a one-word divisor with a precomputed reciprocal (Moller and Granlund,
// "Improved division by invariant integers", algorithm 4, here with a low
// dividend word of zero). The candidate quotient is the high word of
// v n + (n + 1) 2^64; the remainder it leaves is corrected at most twice.
// Two multiplies instead of a division: when the reciprocal is worked out
// beside other work, the quotient comes sooner.
inline uint64_t reciprocal_of(uint64_t d) {
    return detail::divide_128_by_64(~d, ~0ull, d);
}

inline uint64_t divide_by_reciprocal(uint64_t n, uint64_t d, uint64_t v) {
    const u128 candidate = u128(v) * n + (u128(n + 1) << 64);
    uint64_t q = uint64_t(candidate >> 64);
    uint64_t r = 0 - q * d;
    const bool over = r > uint64_t(candidate);
    q = pick(over, q - 1, q);
    r = pick(over, r + d, r);
    return q + uint64_t(r >= d);
}

// LN as natural_log computes it. Both forms of z have a positive denominator
// between 1/2 and 1 and a numerator of at most 53 bits; q is used only in its
// square. A = A0 + A1 w and B = B0 + w (B1 + w B2) are positives with a
// negative product added (A0 - A1 w - 1), B1 + w B2 is negative (B1 - w B2
// in magnitude); the other sums are of positives. y = (1 + r)/4 / zden lies
// between 1/4 and a little above 1/2 (its leading one at bit 61 or 62), and
// the final sum e L1 + (e L2 + R) has e L1 as its larger operand for every
// e != 0 (|e L1| >= 0.69, |e L2 + R| < 0.57). A zero numerator (x a power of
// two) is left to natural_log.
[[gnu::always_inline]] inline Real natural_log_fast(Real x) {
    const uint64_t f = fixed_fraction_of(x);
    const bool low = f - 0x4000000000000000 <= kLnSwitch;
    const int64_t e = int64_t(real_exponent_field(x)) - 1022 - int64_t(low);
    const uint64_t zm = pick(low, f - 0x4000000000000000, kSignBit - f);  // |znum|
    const uint64_t zs = pick(low, 0, kSignBit);
    const uint64_t zden = (pick(low, zm, f) >> 1) + 0x4000000000000000;
    uint64_t bad = uint64_t(zm == 0);
    const uint64_t q = detail::divide_128_by_64(zm >> 1, zm << 63, zden);
    // For the third division, by zden again, while the second is awaited.
    const uint64_t inverse = reciprocal_of(zden << 1);
    const uint64_t w = magnitude_product(q, q);
    const uint64_t a = kLnA0.bits - magnitude_product(kLnA1.bits & kFixedMagnitudeMask, w) - 1;
    const uint64_t inner = (kLnB1.bits & kFixedMagnitudeMask) - magnitude_product(w, kLnB2.bits);
    const uint64_t b = kLnB0.bits - magnitude_product(w, inner) - 1;
    bad |= (a >> 63) | (inner >> 63) | (b >> 63) | (a >= b);
    const uint64_t ab = detail::divide_128_by_64(a >> 1, a << 63, b);
    const uint64_t r = magnitude_product(w, kLnC.bits + ab);
    const uint64_t quarter = kFixedQuarter.bits + (r >> 2);
    bad |= quarter >= zden;
    const uint64_t y = divide_by_reciprocal(quarter, zden << 1, inverse);
    bad |= (y >> 61) == 0;
    const int lead = 2 - int(y >> 62);
    const Unpacked big_r =
        product(exact_unpacked(zs, zm | (zm == 0), 61), rounded(0, 1023 - lead, y << lead, bad), bad);
    // e L2 and e L1, off the chain of divisions.
    const uint64_t se = uint64_t(e < 0) << 63;
    const uint64_t ne = uint64_t(e < 0 ? -e : e);
    const uint64_t ne1 = ne | (ne == 0);
    const Unpacked el2 = product(exact_unpacked(se, ne1, 0), unpack(kLn2Low), bad);
    const Unpacked el1 = exact_unpacked(se, ne1 * kLn2HighNumerator, 9);
    const Unpacked t = add(el2, big_r, bad);
    bad |= magnitude_key(t) >= magnitude_key(el1);
    const Unpacked result = ordered_sum(el1, t, bad);
    if (bad) [[unlikely]]
        return natural_log(x);
    return pack_unpacked(e == 0 ? big_r : result);
}

// arcsine_series for a w of sign 0, as ASN and ACS give it: both series
// alternate and sum to positives (the terms fall off fast for w <= 1/4), so
// that P/Q is a positive fraction below 1/2 and y + y P/Q a sum of one sign.
[[gnu::always_inline]] inline Real arcsine_series_fast(Real y, Fixed w) {
    uint64_t bad = uint64_t((w.bits >> 63) | real_is_zero(y));
    uint64_t borrows = 0;
    const uint64_t p = magnitude_product(w.bits, series_magnitude<kAsnPSteps, 3>(w.bits, borrows));
    const uint64_t q = series_magnitude<kAsnQSteps, 4>(w.bits, borrows);
    bad |= (borrows >> 63) | (p == 0) | (p >= q);
    const uint64_t f = detail::divide_128_by_64(p >> 1, p << 63, q);
    bad |= (f == 0) | (f >> 62);
    const int lead = __builtin_clzll(f | 1);
    const PackOperands result = plus_times_small_fraction<false>(unpack(y), f << lead, lead, bad);
    if (bad) [[unlikely]]
        return arcsine_series(y, w);
    return detail::pack_top(result.s, int(result.e), result.m);
}

// The series part of ATN, t + t P/(2Q) for the reduced t (non-zero, its
// fraction tf at least 2^-31): P is a sum of negatives times w, Q a sum of
// positives, so that the ratio is a negative fraction below 1/2.
[[gnu::noinline]] Real arctangent_series(Real t, Fixed tf) {
    Fixed w = fx_mul(tf, tf);
    Fixed p = fx_mul(w, polynomial(w, kAtnP));
    Fixed q = polynomial(w, kAtnQ);
    Fixed ratio = fixed_half(fx_div(p, q));
    return plus_times_fraction(t, ratio);
}

// The same for a non-zero t unpacked and the magnitude tm of its fraction:
// pack_top's operands, the checks added to bad.
[[gnu::always_inline]] inline PackOperands arctangent_series_parts(Unpacked t, uint64_t tm, uint64_t& bad) {
    const uint64_t w = magnitude_product(tm, tm);
    uint64_t overflows = 0;
    const uint64_t p = magnitude_product(w, series_magnitude<kAtnPSteps, 2>(w, overflows));
    const uint64_t q = series_magnitude<kAtnQSteps, 3>(w, overflows);
    bad |= (overflows >> 63) | (p == 0) | (p >= q);
    const uint64_t ratio = detail::divide_128_by_64(p >> 1, p << 63, q) >> 1;
    bad |= (ratio == 0) | (ratio >> 62);
    const int lead = __builtin_clzll(ratio | 1);
    return plus_times_small_fraction<true>(t, ratio << lead, lead, bad);
}

[[gnu::always_inline]] inline Real arctangent_series_fast(Real t, Fixed tf) {
    uint64_t bad = uint64_t(real_is_zero(t));
    const PackOperands result = arctangent_series_parts(unpack(t), tf.bits & kFixedMagnitudeMask, bad);
    if (bad) [[unlikely]]
        return arctangent_series(t, tf);
    return detail::pack_top(result.s, int(result.e), result.m);
}

// ATN as arctangent() computes it, for the usual case: the reduced t not
// tiny (its fraction at least 2^-32, so that the series is used) and, after
// a region change, not zero. The region change works on h = t/2 for t
// between 2 - sqrt 3 and 1: its fraction is the 53-bit mantissa shifted left
// by field - 1013 (8 to 10 places, nothing lost). h sqrt 3 / 2 is positive;
// adding -1/4 to it as ones'-complement words leaves P - 2^61 - 1, a positive
// of that magnitude when P exceeds 2^61, else a negative of magnitude
// 2^61 - P. The denominator h/2 + sqrt 3 / 4 is a plain sum, and the quotient
// (the numerator the smaller, |num| < 1/4 < den) the plain one with the
// numerator's sign, which from_fixed rounds (fraction) and to_fixed truncates
// back: the working mantissa shifted right by 1023 - e. The last sum, the
// region's base and the partial result, has the base as its larger operand
// (checked): pi/6, pi/2 and pi/3 against at most atan(2 - sqrt 3).
[[gnu::noinline]] Real arctangent(Real x);

[[gnu::always_inline]] inline Real arctangent_fast(Real x) {
    Real t = real_abs(x);
    int region = 0;
    if (t.bits >= kOne.bits) {
        t = real_div(kOne, t);
        region = 2;
    }
    uint64_t bad = uint64_t(real_is_zero(t));
    Unpacked u;
    if (t.bits > kAtnSwitch.bits) {
        ++region;
        const uint64_t h = ((t.bits & kFractionMask) | (1ull << 52)) << ((real_exponent_field(t) - 1013) & 63);
        const uint64_t p = magnitude_product(h, kRoot3Half.bits);
        const bool positive = p > (1ull << 61);
        const uint64_t num = pick(positive, p - (1ull << 61) - 1, (1ull << 61) - p);
        const uint64_t den = (h >> 1) + kRoot3Quarter.bits;
        bad |= (num == 0) | (num >= den);
        const uint64_t q = detail::divide_128_by_64(num >> 1, num << 63, den);
        bad |= q == 0;
        const Working wq = fraction(Fixed{(positive ? 0 : kSignBit) | (q | (q == 0))});
        u = {wq.negative ? kSignBit : 0, int64_t(wq.e), wq.m};
    } else {
        u = unpack(t);
    }
    const uint64_t tm = fixed_magnitude(u);
    bad |= (tm >> 32) == 0;
    const PackOperands series = arctangent_series_parts(u, tm, bad);
    Unpacked partial = rounded(series.s, series.e, series.m, bad);
    static constexpr Real kRegionBase[4] = {Real{}, kSixthPi, kHalfPi, kThirdPi};
    if (region > 1) partial.s ^= kSignBit;
    Unpacked r = partial;
    if (region != 0) {
        const Unpacked base = unpack(kRegionBase[region]);
        bad |= magnitude_key(partial) >= magnitude_key(base);
        r = ordered_sum(base, partial, bad);
    }
    if (bad) [[unlikely]]
        return arctangent(x);
    r.s ^= x.bits & kSignBit;
    return pack_unpacked(r);
}

// SQR as square_root computes it, for a positive x whose exponent field is
// not zero. Every operand of its fixed operations is positive: the first
// guess is below 1, half f below 1/2, and each step's y at least
// sqrt(2 half f) less the two units its truncations lose, above 1/2 and so
// above half f (y/2 + half f/y is at least that root). So each fx_div is the
// plain quotient, fixed_half the plain shift, and each fx_add the plain sum,
// which overflows only if it reaches 1 (bit 63, collected; square_root then
// raises the error). The fraction of the result comes from y3 (even
// exponent) or from y3 sqrt(1/2) rounded at bit 8 (odd), chosen without a
// branch; either lies between 1/4 and 1 (checked), its leading one at bit 62
// or 61, and from_fixed rounds it on the bit below its 53. The exponent field
// square_root sets, 1022 + e/2 with e even, is (field + 1023)/2 of x's field,
// and it replaces the one from_fixed gives: a rounding carry to 2^53 leaves a
// zero fraction, as here.
[[gnu::always_inline]] inline Real square_root_fast(Real x) {
    const uint64_t f = fixed_fraction_of(x);
    const uint64_t half_f = f >> 1;  // exact: f's low 10 bits are zero
    uint64_t y = magnitude_product(kSqrSlope.bits, f) + kSqrOffset.bits;
    uint64_t overflows = 0;
#pragma GCC unroll 3
    for (int step = 0; step < 3; ++step) {
        y = (y >> 1) + detail::divide_128_by_64(half_f >> 1, half_f << 63, y);
        overflows |= y;
    }
    const uint64_t field = uint64_t(real_exponent_field(x));
    uint64_t r = magnitude_product(y, kRootHalf.bits);
    r += (r & 0x80) << 1;
    const uint64_t odd = field & 1;
    const uint64_t v = pick(odd != 0, r, y);
    const uint64_t bad = (overflows >> 63) | uint64_t((v >> 61) == 0) | (v >> 63);
    const uint64_t kept = ((v >> (8 + (v >> 62))) + 1) >> 1;
    if (bad) [[unlikely]]
        return square_root(x);
    return Real{(((field + 1023) >> 1) << 52) | (kept & kFractionMask)};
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

// On x86-64 the functions are built twice, for the baseline instruction set
// and for processors with the newer bit-manipulation instructions (a count of
// leading zeros in one cycle rather than four, shifts by a register count
// that leave the flags alone), the loader choosing the one the processor
// runs. The instructions compute the same integers: the results are the
// same bits either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define MATH_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define MATH_CLONES
#endif

MATH_CLONES Real math_sqr(Real x) {
    if (real_exponent_field(x) == 0) return x;
    if (real_is_negative(x)) raise_error(core::kErrNegativeRoot);
    return square_root_fast(x);
}

MATH_CLONES Real math_ln(Real x) {
    if (real_is_negative(x) || real_exponent_field(x) == 0) raise_error(core::kErrLogRange);
    // The last logarithm is kept with its argument: powers of one base (2^I in
    // a loop, X^2 + X^3), and LN or LOG of a base beside a power of it, ask
    // for the same LN again. The initial argument, 0, is refused above.
    static Real last_argument, last_value;
    if (x == last_argument) return last_value;
    Real value = natural_log_fast(x);
    last_argument = x;
    last_value = value;
    return value;
}

MATH_CLONES Real math_log(Real x) {
    return real_mul(math_ln(x), kLog10E);
}

MATH_CLONES Real math_exp(Real x) {
    return exp_fast(x);
}

MATH_CLONES Real power(Real base, Real exponent) {
    return math_exp(real_mul(math_ln(base), exponent));
}

MATH_CLONES Real math_sin(Real x) {
    return sine_fast<false>(x);
}

MATH_CLONES Real math_cos(Real x) {
    return sine_fast<true>(x);
}

MATH_CLONES Real math_tan(Real x) {
    return tangent_fast(x);
}

namespace {

// TAN, the routine the short form falls back on.
[[gnu::noinline]] Real tangent(Real x) {
    Real s = sine_fast<false>(x);
    return no_negative_zero(real_div(s, sine_fast<true>(x)));
}

}  // namespace

MATH_CLONES Real math_atn(Real x) {
    return arctangent_fast(x);
}

namespace {

// ATN, the routine the short form falls back on.
[[gnu::noinline]] Real arctangent(Real x) {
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
        Fixed h = to_fixed(real_scale(t, -1));
        Fixed num = fx_add(fx_mul(h, kRoot3Half), kFixedMinusQuarter);
        Fixed den = fx_add(fixed_half(h), kRoot3Quarter);
        t = from_fixed(fx_div(num, den));
    }
    Fixed tf = to_fixed(t);
    Real partial = t;
    if ((tf.bits >> 32) != 0) partial = arctangent_series_fast(t, tf);
    static constexpr Real kRegionBase[4] = {Real{}, kSixthPi, kHalfPi, kThirdPi};
    if (region > 1) partial = real_negate(partial);
    partial = sum(partial, kRegionBase[region]);
    if (real_is_negative(x)) partial = real_negate(partial);
    return no_negative_zero(partial);
}

}  // namespace

MATH_CLONES Real math_asn(Real x) {
    bool reduced;
    Real r = arcsine_partial(real_abs(x), reduced);
    if (reduced) r = sum(sum(r, kQuarterPi), kQuarterPi);
    if (real_is_negative(x)) r = real_negate(r);
    return no_negative_zero(r);
}

MATH_CLONES Real math_acs(Real x) {
    bool reduced;
    Real r = arcsine_partial(real_abs(x), reduced);
    if (!real_is_negative(x)) {
        r = real_negate(r);
        if (!reduced) r = sum(sum(r, kQuarterPi), kQuarterPi);
    } else if (reduced) {
        r = sum(sum(r, kHalfPi), kHalfPi);
    } else {
        r = sum(sum(r, kQuarterPi), kQuarterPi);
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
