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
Real sine(Real x, bool cosine) {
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
Real arcsine_series(Real y, Fixed w) {
    Fixed p = fx_mul(w, polynomial(w, kAsnP));
    Fixed q = polynomial(w, kAsnQ);
    return plus_times_fraction(y, fx_div(p, q));
}

// The common part of ASN and ACS for a = |x|: the partial result, and whether
// a >= 0.5 took the reduced form asin a = pi/2 - 2 asin sqrt((1 - a)/2), in
// which the partial result leaves out the pi/2.
Real arcsine_partial(Real a, bool& reduced) {
    reduced = a.bits >= kHalf.bits;
    if (!reduced) {
        if (a.bits < kAsnNegligible) return a;
        Fixed fa = to_fixed(a);
        return arcsine_series(a, fx_mul(fa, fa));
    }
    if (a.bits > kOne.bits) raise_error(core::kErrArgument);
    if (a == kOne) return Real{};
    Real g = real_scale(sum(kOne, real_negate(a)), -1);
    Real y = real_mul(kMinusTwo, square_root(g));
    return arcsine_series(y, to_fixed(g));
}

// LN of a positive real whose exponent field is not zero.
Real natural_log(Real x) {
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
    // The last logarithm is kept with its argument: powers of one base (2^I in
    // a loop, X^2 + X^3), and LN or LOG of a base beside a power of it, ask
    // for the same LN again. The initial argument, 0, is refused above.
    static Real last_argument, last_value;
    if (x == last_argument) return last_value;
    Real value = natural_log(x);
    last_argument = x;
    last_value = value;
    return value;
}

Real math_log(Real x) {
    return real_mul(math_ln(x), kLog10E);
}

Real math_exp(Real x) {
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
        Fixed h = to_fixed(real_scale(t, -1));
        Fixed num = fx_add(fx_mul(h, kRoot3Half), kFixedMinusQuarter);
        Fixed den = fx_add(fixed_half(h), kRoot3Quarter);
        t = from_fixed(fx_div(num, den));
    }
    Fixed tf = to_fixed(t);
    Real partial = t;
    if ((tf.bits >> 32) != 0) {
        Fixed w = fx_mul(tf, tf);
        Fixed p = fx_mul(w, polynomial(w, kAtnP));
        Fixed q = polynomial(w, kAtnQ);
        Fixed ratio = fixed_half(fx_div(p, q));
        partial = plus_times_fraction(t, ratio);
    }
    static constexpr Real kRegionBase[4] = {Real{}, kSixthPi, kHalfPi, kThirdPi};
    if (region > 1) partial = real_negate(partial);
    partial = sum(partial, kRegionBase[region]);
    if (real_is_negative(x)) partial = real_negate(partial);
    return no_negative_zero(partial);
}

Real math_asn(Real x) {
    bool reduced;
    Real r = arcsine_partial(real_abs(x), reduced);
    if (reduced) r = sum(sum(r, kQuarterPi), kQuarterPi);
    if (real_is_negative(x)) r = real_negate(r);
    return no_negative_zero(r);
}

Real math_acs(Real x) {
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
