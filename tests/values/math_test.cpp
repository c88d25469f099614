// The mathematical functions: worked values as bit patterns (arguments read
// by the literal scanner, as a user types them), the errors, the handlers'
// argument and result types through the evaluator, the RND register, and
// identities between the functions over many arguments, computed with the
// software arithmetic so that a wrong region, sign or coefficient shows up
// anywhere in the range.
#include "values/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "program/tokens.hpp"
#include "tests/support/session.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"
#include "values/number_scan.hpp"

namespace values {
namespace {

using Bytes = std::vector<uint8_t>;
using MathFunction = Real (*)(Real);

// The value of a literal as the scanner reads it, with an optional "-" that
// flips the sign bit as unary minus does.
Real literal(const char* text) {
    bool negative = text[0] == '-';
    if (negative) ++text;
    ScannedNumber n = scan_literal(text, std::strlen(text));
    EXPECT_EQ(n.length, std::strlen(text)) << text;
    Real r = n.code == kConstReal ? n.real : integer_to_real(int32_t(n.integer));
    return negative ? real_negate(r) : r;
}

// The error number raised by f, or -1 when it returns normally.
int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const core::BasicError& e) {
        return e.number;
    }
    return -1;
}

// 2^37 written with the power operator: EXP(37 LN 2) is slightly below 2^37.
Real two_to_37() {
    return power(literal("2"), literal("37"));
}

struct ValueCase {
    const char* what;
    Real value;
    uint64_t expected;
};

// Expected patterns are those of the decimals the system gives.
TEST(MathFunctions, WorkedValuesAsBitPatterns) {
    const ValueCase cases[] = {
        {"SQR(2)", math_sqr(literal("2")), 0x3FF6A09E667F3BCD},
        {"SQR(0)", math_sqr(literal("0")), 0x0000000000000000},
        {"SQR(-0) is the -0 itself", math_sqr(literal("-0.0")), 0x8000000000000000},
        {"SQR(1E300), the literal not being the nearest real", math_sqr(literal("1E300")),
         0x5F138D352E5096B0},
        {"SQR(1), odd exponent rounded at bit 8", math_sqr(literal("1")), 0x3FF0000000000000},
        {"SQR(0.25), odd exponent", math_sqr(literal("0.25")), 0x3FE0000000000000},
        {"LN(2)", math_ln(literal("2")), 0x3FE62E42FEFA39EF},
        {"LN(0.9999)", math_ln(literal("0.9999")), 0xBF1A3738D2CF1CC1},
        {"LN(1)", math_ln(literal("1")), 0x0000000000000000},
        {"EXP(1)", math_exp(literal("1")), 0x4005BF0A8B145769},
        {"EXP(-10)", math_exp(literal("-10")), 0x3F07CD79B5647C9B},
        {"EXP(700)", math_exp(literal("700")), 0x7F0D945DF4F8EC8C},
        {"EXP(1E-20)", math_exp(literal("1E-20")), 0x3FF0000000000000},
        {"EXP(0)", math_exp(literal("0")), 0x3FF0000000000000},
        {"2^10", power(literal("2"), literal("10")), 0x4090000000000000},
        {"2^0.5", power(literal("2"), literal("0.5")), 0x3FF6A09E667F3BCD},
        {"2^3^2 is (2^3)^2", power(power(literal("2"), literal("3")), literal("2")),
         0x404FFFFFFFFFFFFD},
        {"2^-2", power(literal("2"), literal("-2")), 0x3FD0000000000000},
        {"100^0.5", power(literal("100"), literal("0.5")), 0x4023FFFFFFFFFFFF},
        {"SIN(1)", math_sin(literal("1")), 0x3FEAED548F090CEE},
        {"SIN(PI)", math_sin(kRealPi), 0x3CA1A62000000000},
        {"SIN(1E10)", math_sin(literal("1E10")), 0xBFDF334C7895F9A1},
        {"COS(0)", math_cos(literal("0")), 0x3FF0000000000000},
        {"COS(PI)", math_cos(kRealPi), 0xBFF0000000000000},
        {"COS(1E6)", math_cos(literal("1E6")), 0x3FEDF9DF9906D32E},
        {"TAN(1)", math_tan(literal("1")), 0x3FF8EB245CBEE3A5},
        {"ATN(1)", math_atn(literal("1")), 0x3FE921FB54442D19},
        {"ATN(0.5)", math_atn(literal("0.5")), 0x3FDDAC670561BB50},
        {"ATN(1E10)", math_atn(literal("1E10")), 0x3FF921FB543D4DE0},
        {"ATN(-1)", math_atn(literal("-1")), 0xBFE921FB54442D19},
        {"ASN(0.5)", math_asn(literal("0.5")), 0x3FE0C152382D736A},
        {"ASN(1)", math_asn(literal("1")), 0x3FF921FB54442D18},
        {"ACS(-1)", math_acs(literal("-1")), 0x400921FB54442D18},
        {"ACS(0.5)", math_acs(literal("0.5")), 0x3FF0C152382D7363},
        {"no negative zero: SIN(-0)", math_sin(literal("-0.0")), 0},
        {"no negative zero: TAN(-0)", math_tan(literal("-0.0")), 0},
        {"no negative zero: ATN(-0)", math_atn(literal("-0.0")), 0},
        {"no negative zero: ASN(-0)", math_asn(literal("-0.0")), 0},
        {"no negative zero: ACS(1)", math_acs(literal("1")), 0},
        {"SIN(0)", math_sin(literal("0")), 0},
        {"ACS(0) is pi/4 twice", math_acs(literal("0")), 0x3FF921FB54442D18},
        {"a tiny SIN argument is its own sine, sign kept", math_sin(literal("-1E-9")),
         literal("-1E-9").bits},
        {"a tiny ATN argument", math_atn(literal("1E-12")), literal("1E-12").bits},
        {"a tiny ASN argument", math_asn(literal("-1E-9")), literal("-1E-9").bits},
    };
    for (const ValueCase& c : cases)
        EXPECT_EQ(c.value.bits, c.expected) << c.what << std::hex << ": got 0x" << c.value.bits;
}

// What PRINT shows for them, with the default @% (9 digits) and with a width
// of 16, which shows the most digits the formatter gives (15).
TEST(MathFunctions, WorkedValuesAsPrinted) {
    struct Case {
        const char* what;
        Real value;
        const char* by_default;
        const char* widest;
    } cases[] = {
        {"SQR(2)", math_sqr(literal("2")), "1.41421356", "1.4142135623731"},
        {"SQR(1E300)", math_sqr(literal("1E300")), "1E150", "1E150"},
        {"LN(2)", math_ln(literal("2")), "0.693147181", "0.693147180559945"},
        {"LN(0.9999)", math_ln(literal("0.9999")), "-1.00005E-4", "-1.00005000333347E-4"},
        {"LOG(1000)", math_log(literal("1000")), "3", "3"},
        {"EXP(1)", math_exp(literal("1")), "2.71828183", "2.71828182845905"},
        {"EXP(-10)", math_exp(literal("-10")), "4.53999298E-5", "4.53999297624849E-5"},
        {"EXP(700)", math_exp(literal("700")), "1.01423205E304", "1.014232054735E304"},
        {"2^3^2", power(power(literal("2"), literal("3")), literal("2")), "64", "64"},
        {"100^0.5", power(literal("100"), literal("0.5")), "10", "10"},
        {"SIN(PI)", math_sin(kRealPi), "1.22464024E-16", "1.22464023514027E-16"},
        {"SIN(1E10)", math_sin(literal("1E10")), "-0.487506025", "-0.487506025085077"},
        {"COS(PI)", math_cos(kRealPi), "-1", "-1"},
        {"COS(1E6)", math_cos(literal("1E6")), "0.936752128", "0.936752127533145"},
        {"TAN(1)", math_tan(literal("1")), "1.55740772", "1.5574077246549"},
        {"ATN(1E10)", math_atn(literal("1E10")), "1.57079633", "1.5707963266949"},
        {"ASN(0.5)", math_asn(literal("0.5")), "0.523598776", "0.523598775598299"},
        {"ACS(0.5)", math_acs(literal("0.5")), "1.04719755", "1.0471975511966"},
    };
    for (const Case& c : cases) {
        char text[kNumberTextSize];
        print_real_text(c.value, kDefaultAtPercent, true, text);
        EXPECT_STREQ(text, c.by_default) << c.what;
        print_real_text(c.value, 0x10, true, text);
        EXPECT_STREQ(text, c.widest) << c.what;
    }
}

TEST(MathFunctions, Errors) {
    struct Case {
        const char* what;
        std::function<void()> f;
        int error;
    } cases[] = {
        {"SQR(-1)", [] { math_sqr(literal("-1")); }, core::kErrNegativeRoot},
        {"LN(0)", [] { math_ln(literal("0")); }, core::kErrLogRange},
        {"LN(-1)", [] { math_ln(literal("-1")); }, core::kErrLogRange},
        {"LN(-0)", [] { math_ln(literal("-0.0")); }, core::kErrLogRange},
        {"LOG(0)", [] { math_log(literal("0")); }, core::kErrLogRange},
        {"LN of a tiny real with exponent field 0", [] { math_ln(Real{1}); }, core::kErrLogRange},
        {"EXP(704)", [] { math_exp(literal("704")); }, core::kErrTooBig},
        {"EXP(-704)", [] { math_exp(literal("-704")); }, core::kErrTooBig},
        {"EXP(703.99) is fine", [] { math_exp(literal("703.99")); }, -1},
        {"EXP(-703.99) is fine", [] { math_exp(literal("-703.99")); }, -1},
        {"(-2)^2", [] { power(literal("-2"), literal("2")); }, core::kErrLogRange},
        {"0^2", [] { power(literal("0"), literal("2")); }, core::kErrLogRange},
        {"2^1100: the product reaches 704", [] { power(literal("2"), literal("1100")); },
         core::kErrTooBig},
        {"2^-1100 too", [] { power(literal("2"), literal("-1100")); }, core::kErrTooBig},
        {"SIN(137438953472)", [] { math_sin(literal("137438953472")); }, core::kErrAccuracyLost},
        {"SIN(-137438953472)", [] { math_sin(literal("-137438953472")); },
         core::kErrAccuracyLost},
        {"SIN(2^37) through ^ is just below the limit", [] { math_sin(two_to_37()); }, -1},
        {"SIN(137438953471) is fine", [] { math_sin(literal("137438953471")); }, -1},
        {"COS(137438953471): |x| + pi/2 is past the limit",
         [] { math_cos(literal("137438953471")); }, core::kErrAccuracyLost},
        {"TAN(137438953471) through its COS", [] { math_tan(literal("137438953471")); },
         core::kErrAccuracyLost},
        {"ASN(1.0000001)", [] { math_asn(literal("1.0000001")); }, core::kErrArgument},
        {"ACS(-1.0000001)", [] { math_acs(literal("-1.0000001")); }, core::kErrArgument},
        {"ASN(1E300)", [] { math_asn(literal("1E300")); }, core::kErrArgument},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.f), c.error) << c.what;
}

// Distance in units of the last place between two reals of the same sign.
int64_t ulps(Real a, Real b) {
    int64_t d = int64_t(a.bits) - int64_t(b.bits);
    return d < 0 ? -d : d;
}

// Random reals with exponents in [lo, hi] (unbiased powers of two), positive.
std::vector<Real> arguments(uint64_t seed, int lo, int hi, size_t count) {
    std::mt19937_64 rng(seed);
    std::vector<Real> v(count);
    for (Real& x : v) {
        uint64_t e = uint64_t(kExponentBias + lo + int(rng() % uint64_t(hi - lo + 1)));
        x.bits = (e << 52) | (rng() & kFractionMask);
    }
    return v;
}

TEST(MathIdentities, SquareRootSquaredIsTheArgument) {
    for (Real x : arguments(1, -1022, 1024, 20000)) {
        Real r = math_sqr(x);
        ASSERT_LE(ulps(real_mul(r, r), x), 2) << std::hex << x.bits;
    }
}

TEST(MathIdentities, ExpUndoesLn) {
    for (Real x : arguments(2, -6, 6, 20000)) {
        ASSERT_LE(ulps(math_exp(math_ln(x)), x), 8) << std::hex << x.bits;
        ASSERT_LE(ulps(math_log(x), real_mul(math_ln(x), Real{0x3FDBCB7B1526E50E})), 0);
    }
}

TEST(MathIdentities, ExpOfMinusXIsTheReciprocal) {
    for (Real x : arguments(3, -30, 9, 20000)) {
        if (x.bits >= 0x4086000000000000) continue;
        Real product = real_mul(math_exp(x), math_exp(real_negate(x)));
        ASSERT_LE(ulps(product, Real{0x3FF0000000000000}), 4) << std::hex << x.bits;
    }
}

TEST(MathIdentities, SineAndCosineOnTheCircle) {
    for (Real x : arguments(4, -20, 12, 20000)) {
        Real s = math_sin(x), c = math_cos(x);
        Real one = real_add(real_mul(s, s), real_mul(c, c));
        ASSERT_LE(ulps(one, Real{0x3FF0000000000000}), 4) << std::hex << x.bits;
        // SIN is odd and COS even, bit for bit.
        ASSERT_EQ(math_sin(real_negate(x)).bits, real_negate(s).bits) << std::hex << x.bits;
        ASSERT_EQ(math_cos(real_negate(x)).bits, c.bits) << std::hex << x.bits;
    }
}

TEST(MathIdentities, InverseFunctionsUndoTheirFunctions) {
    // x in (2^-20, 1.4]: well inside the interval where each inverse is well
    // conditioned.
    for (Real x : arguments(5, -20, 0, 20000)) {
        if (x.bits > 0x3FF6666666666666) continue;  // 1.4
        Real t = math_tan(x), s = math_sin(x), c = math_cos(x);
        ASSERT_LE(ulps(math_atn(t), x), 4) << "ATN(TAN) " << std::hex << x.bits;
        ASSERT_LE(ulps(math_atn(real_negate(t)), real_negate(x)), 4) << std::hex << x.bits;
        ASSERT_LE(ulps(math_asn(s), x), 24) << "ASN(SIN) " << std::hex << x.bits;
        if (x.bits >= 0x3FE0000000000000) {  // 0.5: away from ACS's flat end
            ASSERT_LE(ulps(math_acs(c), x), 24) << "ACS(COS) " << std::hex << x.bits;
        }
        ASSERT_EQ(math_asn(real_negate(s)).bits, real_negate(math_asn(s)).bits);
    }
    // ATN beyond 1 and far beyond (the reciprocal regions).
    for (Real x : arguments(6, 0, 60, 5000)) {
        Real a = math_atn(x);
        ASSERT_LT(a.bits, 0x3FF921FB54442D19u) << std::hex << x.bits;  // below pi/2
        Real back = math_tan(a);
        // TAN near pi/2 magnifies the last bit of a by x^2.
        if (x.bits < 0x4024000000000000) {
            ASSERT_LE(ulps(back, x), 64) << std::hex << x.bits;
        }
    }
}

TEST(MathIdentities, DegreesAndRadians) {
    EXPECT_EQ(math_deg(kRealPi).bits, 0x4066800000000000u);  // 180
    EXPECT_EQ(math_rad(literal("180")).bits, kRealPi.bits);
    EXPECT_EQ(math_deg(literal("-0.0")).bits, 0u) << "the factor times -0 is +0";
}

// Fingerprints of the functions: every result over a fixed set of arguments
// (edge values, then pseudo-random ones of many kinds), an error counting as
// its number, folded into one hash. A change in any bit of any result, or in
// which error is raised, changes the fingerprint. They guard against change
// only: the expected values were taken from the routines as first written,
// each series term a call of the fixed-point operations of real.cpp, and the
// inline forms in math.cpp must keep them. That the values are right is
// shown elsewhere, independently of the code: every function's documented
// worked examples (WorkedValuesAsBitPatterns, WorkedValuesAsPrinted), the
// identities between the functions (MathIdentities), and the true values
// and exact reductions of ReductionArgumentsAgainstTheTrueValues.
uint64_t result_word(Real (*f)(Real), Real x) {
    try {
        return f(x).bits;
    } catch (const core::BasicError& e) {
        return 0xEEEE000000000000ull | uint64_t(e.number);
    }
}

// FNV-1a over the words.
struct Digest {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(uint64_t w) {
        for (int i = 0; i < 8; ++i) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
};

// The arguments: edge values first (zeros, the exponent fields 0 and 2047,
// each function's thresholds and their neighbours), then random patterns,
// random values in [2^lo, 2^hi) of either sign, whole numbers and short
// mantissas.
std::vector<Real> digest_arguments(int lo, int hi, size_t count) {
    std::vector<Real> v;
    const uint64_t edges[] = {
        0x0000000000000000, 0x0000000000000001, 0x000FFFFFFFFFFFFF, 0x3FF0000000000000,
        0x3FE0000000000000, 0x4000000000000000, 0x7FF0000000000000, 0x7FFFFFFFFFFFFFFF,
        0x4086000000000000, 0x4085FFFFFFFFFFFF, 0x3C91000000000000, 0x3C90FFFFFFFFFFFF,
        0x4240000000000000, 0x423FFFFFFFFFFFFF, 0x3E51000000000000, 0x3E50FFFFFFFFFFFF,
        0x3E50000000000000, 0x3E4FFFFFFFFFFFFF, 0x3FD126145E9ECD56, 0x3FD126145E9ECD57,
        0x3FE6A09E667F3BCC, 0x3FE6A09E667F3BCD, 0x3FF6A09E667F3BCD, 0x3FEFFFFFFFFFFFFF,
        0x3FF0000000000001, 0x400921FB54442D18, 0x3FF921FB54442D18, 0x3FE921FB54442D18,
        0x3FE62E42FEFA39EF, 0x3FD62E42FEFA39EF, 0x0010000000000000, 0x3FB999999999999A,
    };
    for (uint64_t e : edges) {
        v.push_back(Real{e});
        v.push_back(Real{e | kSignBit});
    }
    std::mt19937_64 rng(20240611);
    while (v.size() < count) {
        uint64_t r = rng();
        uint64_t sign = rng() & kSignBit;
        switch (v.size() % 5) {
            case 0: v.push_back(Real{r}); break;
            case 1:
            case 2: {
                uint64_t e = uint64_t(1023 + lo + int(rng() % uint64_t(hi - lo)));
                v.push_back(Real{sign | (e << 52) | (r & kFractionMask)});
                break;
            }
            case 3: v.push_back(real_pack(sign != 0, 1086, r % 200000)); break;
            default: {
                uint64_t e = uint64_t(1023 + lo + int(rng() % uint64_t(hi - lo)));
                v.push_back(
                    Real{sign | (e << 52) | (r & kFractionMask & ~((1ull << (rng() % 52)) - 1))});
                break;
            }
        }
    }
    return v;
}

uint64_t digest_of(Real (*f)(Real), int lo, int hi, size_t count) {
    Digest d;
    for (Real x : digest_arguments(lo, hi, count)) d.add(result_word(f, x));
    return d.h;
}

uint64_t power_digest(Real (*pw)(Real, Real), size_t count) {
    std::mt19937_64 rng(77);
    Digest d;
    for (size_t i = 0; i < count; ++i) {
        uint64_t r = rng();
        Real base = i % 3 == 0
                        ? real_pack(false, 1086, 1 + r % 40000)
                        : Real{(uint64_t(1023 - 40 + int(rng() % 80)) << 52) | (r & kFractionMask)};
        if (i % 17 == 0) base.bits |= kSignBit;
        uint64_t s = rng(), t = rng(), u = rng();  // drawn in this order
        Real exponent = i % 4 == 0 ? real_pack(s & 1, 1086, t % 60)
                        : i % 4 == 1
                            ? real_pack(s & 1, 1085, t % 40)
                            : Real{(s & kSignBit) | (uint64_t(1023 - 12 + int(t % 16)) << 52) |
                                   (u & kFractionMask)};
        try {
            d.add(pw(base, exponent).bits);
        } catch (const core::BasicError& e) {
            d.add(0xEEEE000000000000ull | uint64_t(e.number));
        }
    }
    return d.h;
}

TEST(MathGuardAgainstChange, FingerprintsOfEveryResultBitAndError) {
    struct Case {
        const char* name;
        MathFunction f;
        int lo, hi;  // powers of two of the random arguments
        uint64_t expected;
    } cases[] = {
        {"SQR", math_sqr, -80, 80, 0x8B77A673228A7E3A},
        {"LN", math_ln, -80, 80, 0x98240A288DF71C59},
        {"LOG", math_log, -80, 80, 0xB580ED533B62B289},
        {"EXP", math_exp, -60, 10, 0xF44B772BF6F9ABA4},
        {"SIN", math_sin, -30, 38, 0x1FADE1A98615A3FE},
        {"COS", math_cos, -30, 38, 0x95ADB5663F05CB3D},
        {"TAN", math_tan, -30, 38, 0x6F7CEA7D0802C27F},
        {"ATN", math_atn, -40, 40, 0xC0FEAEAAFE8D269A},
        {"ASN", math_asn, -30, 1, 0x6B001E998E319DD9},
        {"ACS", math_acs, -30, 1, 0x163A549EED512BC9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(digest_of(c.f, c.lo, c.hi, 20000), c.expected) << c.name << std::hex;
    EXPECT_EQ(power_digest(power, 20000), 0x77275C22A7F3FC72u) << "x^y";
}

// Arguments at two details of the reductions that the fingerprints' arguments
// do not reach: a product with 1/pi or 1/ln 2 whose rounding to 53 bits
// decides its nearest whole number (the rounding bit just below a half), and
// whole multiples of 3217 = 1024 C1, whose first reduction step cancels
// exactly. Expected patterns are those of the routines as first written, so
// this guards against change; ReductionArgumentsAgainstTheTrueValues checks
// the same arguments independently.
struct ReductionCase {
    const char* what;
    MathFunction f;
    uint64_t argument, expected;
};
const ReductionCase kReductionCases[] = {
        {"SIN", math_sin, 0x40F5644970402B35, 0x3FEFFFFFFFFFFFFF},
        {"SIN", math_sin, 0x419E806C80F436B1, 0xBFEFFFFFFFFFFFFF},
        {"COS", math_cos, 0x403F6A7A2955385C, 0x3FEFFFFFFFFFFFFF},
        {"COS", math_cos, 0x418BFF1D82AA144E, 0xBFEFFFFFFFFFFFFF},
        {"EXP", math_exp, 0x405D5F42B7A55AB6, 0x4A86A09E667F3B2C},
        {"EXP", math_exp, 0xC061FA7F4DABD1F4, 0x32F6A09E667F3CC8},
        {"SIN(3217)", math_sin, 0x40A9220000000000, 0x3F82AEDE4FCFECD1},
        {"SIN(-6434)", math_sin, 0xC0B9220000000000, 0xBF92AEAB5C9A968F},
        {"COS(3217)", math_cos, 0x40A9220000000000, 0x3FEFFFA8BBDB76C2},
        {"TAN(3217)", math_tan, 0x40A9220000000000, 0x3F82AF1143903646},
};

TEST(MathGuardAgainstChange, ReductionRoundingAndExactCancellation) {
    for (const auto& c : kReductionCases)
        EXPECT_EQ(c.f(Real{c.argument}).bits, c.expected) << c.what << " of " << std::hex << c.argument;
}

// The same arguments, checked without the routines' own results: each result
// lies within one unit in the last place of the C library's value (a second,
// independent implementation, in host floating point), and where the first
// reduction step cancels, the reduced argument is known exactly: 3217 and
// -6434 are 1024 and 2048 times C1, whose multiples 1024 and 2048 of 1/pi's
// nearest whole number are even, so SIN of them is SIN of -1024 C2 and
// -SIN of -2048 C2 (C2 = BEE2AEEF4B9EE59E; times 2^10 and 2^11, negated).
TEST(MathFunctions, ReductionArgumentsAgainstTheTrueValues) {
    const auto ordered = [](uint64_t bits) {
        return (bits & kSignBit) ? -int64_t(bits & ~kSignBit) : int64_t(bits);
    };
    for (const auto& c : kReductionCases) {
        double x;
        std::memcpy(&x, &c.argument, sizeof x);
        const char* name = c.what;
        const double truth = name[0] == 'S' ? std::sin(x) : name[0] == 'C' ? std::cos(x)
                           : name[0] == 'T' ? std::tan(x) : std::exp(x);
        uint64_t truth_bits;
        std::memcpy(&truth_bits, &truth, sizeof truth_bits);
        const int64_t ulps = ordered(c.f(Real{c.argument}).bits) - ordered(truth_bits);
        EXPECT_LE(ulps < 0 ? -ulps : ulps, 1) << c.what << " of " << std::hex << c.argument;
    }
    EXPECT_EQ(math_sin(Real{0x40A9220000000000}).bits, math_sin(Real{0x3F82AEEF4B9EE59E}).bits);
    EXPECT_EQ(math_sin(Real{0xC0B9220000000000}).bits,
              real_negate(math_sin(Real{0x3F92AEEF4B9EE59E})).bits);
}

// TAN is SIN over COS by real_div, a zero without its sign; both ways give
// the same bits (or the same error) on either side of the sizes where TAN
// works the two together and where it leaves them to the functions alone.
TEST(MathFunctions, TangentIsSineOverCosine) {
    const auto word = [](const std::function<Real()>& f) -> uint64_t {
        try {
            return f().bits;
        } catch (const core::BasicError& e) {
            return 0xEEEE000000000000ull | uint64_t(e.number);
        }
    };
    std::vector<uint64_t> arguments;
    for (uint64_t edge : std::vector<uint64_t>{0x3E51000000000000, 0x4230000000000000, 0x4240000000000000,
                                               0x3FF921FB54442D18, 0x400921FB54442D18, 0})
        for (int64_t d = -40; d <= 40; ++d) arguments.push_back(edge + uint64_t(d));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i)
        arguments.push_back((rng() & 0x800FFFFFFFFFFFFFull) | ((0x3C0 + rng() % 0x90) << 52));
    for (uint64_t a : arguments)
        for (uint64_t sign : {uint64_t(0), kSignBit}) {
            const Real x{a ^ sign};
            const uint64_t tan = word([&] { return math_tan(x); });
            const uint64_t quotient = word([&] {
                Real r = real_div(math_sin(x), math_cos(x));
                return (r.bits << 1) == 0 ? Real{} : r;
            });
            ASSERT_EQ(tan, quotient) << "TAN of " << std::hex << x.bits;
        }
}

// LN keeps its last result: a repeat gives the same bits, and nothing it
// keeps stands in for an argument that must be refused.
TEST(MathFunctions, RepeatedLogarithms) {
    const Real two = literal("2"), three = literal("3");
    const Real ln2 = math_ln(two), ln3 = math_ln(three);
    EXPECT_EQ(ln2.bits, 0x3FE62E42FEFA39EFu);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(math_ln(two).bits, ln2.bits);
        EXPECT_EQ(math_ln(two).bits, ln2.bits);
        EXPECT_EQ(math_ln(three).bits, ln3.bits);
    }
    EXPECT_EQ(error_of([] { math_ln(literal("0")); }), core::kErrLogRange);
    EXPECT_EQ(error_of([] { math_ln(literal("-0.0")); }), core::kErrLogRange);
    EXPECT_EQ(error_of([&] { math_ln(real_negate(three)); }), core::kErrLogRange);
    EXPECT_EQ(math_ln(three).bits, ln3.bits) << "after the errors";
    EXPECT_EQ(math_log(three).bits, real_mul(ln3, Real{0x3FDBCB7B1526E50E}).bits);
    EXPECT_EQ(power(two, literal("10")).bits, 0x4090000000000000u);
    EXPECT_EQ(power(two, literal("0.5")).bits, 0x3FF6A09E667F3BCDu) << "the same base again";
    EXPECT_EQ(math_ln(two).bits, ln2.bits);
}

// The handlers, on hand-built tokenised text.
constexpr uint8_t OPEN = 0x38, CLOSE = 0x39, PLUS = 0x3B, POWER = 0x5E;
namespace tok = program::tokens;

Bytes i8(uint8_t v) { return {0x01, v}; }
Bytes i32(uint32_t v) {
    return {0x04, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
Bytes real(uint64_t bits) {
    Bytes b = {0x07};
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}
Bytes negative(Bytes b) {
    b.insert(b.begin(), 0x3D);
    return b;
}
// A function token with its bracketed argument.
Bytes call(uint8_t token, const Bytes& argument) {
    Bytes b = {token, OPEN};
    b.insert(b.end(), argument.begin(), argument.end());
    b.push_back(CLOSE);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Result {
    ValueType type;
    int64_t value;  // integer value, or the bits of a real
    int error = -1;
    bool operator==(const Result&) const = default;
};

constexpr uint64_t kOne = 0x3FF0000000000000, kMinusOne = 0xBFF0000000000000;

class MathHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        test::fresh_interpreter(host_);
        install_math_functions();
        reset_random();
    }
    Result eval(Bytes b, ValueType wanted = kTypeInteger) {
        b.push_back(0x0D);
        const uint8_t* p = b.data();
        uint16_t depth = core::stack_depth();
        try {
            ValueType t = evaluate(p, wanted);
            EXPECT_EQ(core::stack_depth(), depth) << "operand entries are all popped";
            EXPECT_EQ(*p, 0x0D) << "the whole expression is consumed";
            return {t, t == kTypeReal ? int64_t(g_acc.real.bits) : g_acc.integer};
        } catch (const core::BasicError& e) {
            return {kTypeNone, 0, e.number};
        }
    }
    test::ScriptHost host_;
};

TEST_F(MathHandlers, ArgumentAndResultTypes) {
    const uint64_t kMinusOneAndHalf = 0xBFF8000000000000, kThreeE9 = 0x41E65A0BC0000000;
    struct Case {
        const char* what;
        Bytes expr;
        ValueType wanted;
        Result expect;
    } cases[] = {
        {"SQR(2) is real in integer context", call(tok::kSqr, i8(2)), kTypeInteger,
         {kTypeReal, int64_t(0x3FF6A09E667F3BCD)}},
        {"SQR(SQR(16))", call(tok::kSqr, call(tok::kSqr, i8(16))), kTypeInteger,
         {kTypeReal, int64_t(0x4000000000000000)}},
        {"PI has no argument", {tok::kPi}, kTypeInteger, {kTypeReal, int64_t(kRealPi.bits)}},
        {"2^10 through the operator", cat({i8(2), {POWER}, i8(10)}), kTypeInteger,
         {kTypeReal, int64_t(0x4090000000000000)}},
        {"-2^2 is (-2)^2", cat({negative(i8(2)), {POWER}, i8(2)}), kTypeInteger,
         {kTypeNone, 0, core::kErrLogRange}},
        {"INT(-1.5)", call(tok::kInt, real(kMinusOneAndHalf)), kTypeInteger, {kTypeInteger, -1}},
        {"INT(-1.5) wanted real", call(tok::kInt, real(kMinusOneAndHalf)), kTypeReal,
         {kTypeReal, int64_t(kMinusOne)}},
        {"INT(1.9)", call(tok::kInt, real(0x3FFE666666666666)), kTypeInteger, {kTypeInteger, 1}},
        {"INT(3E9) saturates", call(tok::kInt, real(kThreeE9)), kTypeInteger,
         {kTypeInteger, 2147483647}},
        {"INT(-3E9) saturates", call(tok::kInt, real(kThreeE9 | kSignBit)), kTypeInteger,
         {kTypeInteger, -2147483647}},
        {"ABS(-2147483648) has no overflow check",
         call(tok::kAbs, negative(i32(0x80000000))), kTypeInteger, {kTypeInteger, INT32_MIN}},
        {"ABS(-3) keeps the integer", call(tok::kAbs, negative(i8(3))), kTypeInteger,
         {kTypeInteger, 3}},
        {"ABS(-3) wanted real: the constant arrives real", call(tok::kAbs, negative(i8(3))),
         kTypeReal, {kTypeReal, int64_t(0x4008000000000000)}},
        {"ABS(-1.5) in integer context stays real", call(tok::kAbs, real(kMinusOneAndHalf)),
         kTypeInteger, {kTypeReal, int64_t(0x3FF8000000000000)}},
        {"ABS(-0.0) is +0", call(tok::kAbs, negative(real(0))), kTypeInteger, {kTypeReal, 0}},
        {"SGN(-3.5)", call(tok::kSgn, real(0xC00C000000000000)), kTypeInteger,
         {kTypeInteger, -1}},
        {"SGN(-3.5) wanted real", call(tok::kSgn, real(0xC00C000000000000)), kTypeReal,
         {kTypeReal, int64_t(kMinusOne)}},
        {"SGN(7)", call(tok::kSgn, i8(7)), kTypeInteger, {kTypeInteger, 1}},
        {"SGN(0)", call(tok::kSgn, i8(0)), kTypeInteger, {kTypeInteger, 0}},
        {"SGN(-0.0)", call(tok::kSgn, negative(real(0))), kTypeInteger, {kTypeInteger, 0}},
        {"SGN of a real with exponent field 0 is 0", call(tok::kSgn, real(0x800FFFFFFFFFFFFF)),
         kTypeInteger, {kTypeInteger, 0}},
        {"SGN(-2147483648)", call(tok::kSgn, negative(i32(0x80000000))), kTypeInteger,
         {kTypeInteger, -1}},
        {"SQR(-1)", call(tok::kSqr, negative(i8(1))), kTypeInteger,
         {kTypeNone, 0, core::kErrNegativeRoot}},
        {"DEG(PI)", call(tok::kDeg, {tok::kPi}), kTypeInteger,
         {kTypeReal, int64_t(0x4066800000000000)}},
        {"RAD(180)", call(tok::kRad, i8(180)), kTypeInteger, {kTypeReal, int64_t(kRealPi.bits)}},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expr, c.wanted), c.expect) << c.what;
}

TEST_F(MathHandlers, RandomSequencesFromTheInitialState) {
    EXPECT_EQ(random_register(), kRandomInitial);
    for (int32_t v : {-1021517474, 976526110, 377241859})
        EXPECT_EQ(eval({tok::kRnd}), (Result{kTypeInteger, v}));
    for (uint64_t bits : {0x3F8CD83C87C00000u, 0x3FDF1841FD100000u, 0x3FC05D252CDA0000u})
        EXPECT_EQ(eval(call(tok::kRnd, i8(1))), (Result{kTypeReal, int64_t(bits)}))
            << "RND(1) is real in integer context";
    for (int32_t v : {4, 2, 4, 1, 1, 2, 3, 1})
        EXPECT_EQ(eval(call(tok::kRnd, i8(6))), (Result{kTypeInteger, v}));
}

TEST_F(MathHandlers, RandomForms) {
    // RND wanted as a real: the same draw, converted.
    EXPECT_EQ(eval({tok::kRnd}, kTypeReal), (Result{kTypeReal, int64_t(0xC1CE718F51000000)}));
    reset_random();
    // RND(0) draws nothing, in either context.
    EXPECT_EQ(eval(call(tok::kRnd, i8(0))), (Result{kTypeInteger, 0}));
    EXPECT_EQ(eval(call(tok::kRnd, i8(0)), kTypeReal), (Result{kTypeReal, 0}));
    EXPECT_EQ(random_register(), kRandomInitial);
    // A real argument is truncated: RND(6.9) is RND(6), whose first draw
    // from the initial state gives 1.
    EXPECT_EQ(eval(call(tok::kRnd, real(0x401B99999999999A))), (Result{kTypeInteger, 1}));
    reset_random();
    EXPECT_EQ(eval(call(tok::kRnd, i8(6)), kTypeReal), (Result{kTypeReal, int64_t(kOne)}));
    // RND(-5) reseeds: low 32 bits -5, top byte 0x55.
    EXPECT_EQ(eval(call(tok::kRnd, negative(i8(5)))), (Result{kTypeInteger, -5}));
    EXPECT_EQ(random_register(), 0x55FFFFFFFBu);  // bytes FB FF FF FF 55, low first
    EXPECT_EQ(eval(call(tok::kRnd, negative(i8(5))), kTypeReal),
              (Result{kTypeReal, int64_t(0xC014000000000000)}));
    // The same seed gives the same sequence.
    Result first = eval({tok::kRnd});
    random_reseed(-5);
    EXPECT_EQ(eval({tok::kRnd}), first);
    // RND with no bracket leaves what follows for the expression.
    reset_random();
    EXPECT_EQ(eval(cat({{tok::kRnd}, {PLUS}, i8(1)})), (Result{kTypeInteger, -1021517473}));
}

TEST_F(MathHandlers, RandomDrawsMatchTheShiftRegisterBitByBit) {
    // One shift at a time, as the register is defined, over many draws and
    // several seeds (RND(n) n < 0), against the generator's draws.
    for (int32_t seed : {0, -1, -5, INT32_MIN, 12345}) {
        uint64_t model = seed == 0 ? kRandomInitial : (0x55ull << 32) | uint32_t(seed);
        if (seed == 0)
            reset_random();
        else
            random_reseed(seed);
        for (int draw = 0; draw < 2000; ++draw) {
            for (int shift = 0; shift < 31; ++shift) {
                uint64_t incoming = ((model >> 11) ^ (model >> 32)) & 1;
                model = ((model << 1) | incoming) & ((1ull << 40) - 1);
            }
            ASSERT_EQ(random_draw(), model) << "seed " << seed << " draw " << draw;
        }
    }
}

}  // namespace
}  // namespace values
