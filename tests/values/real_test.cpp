// Real arithmetic: worked examples as bit patterns, the error cases, and the
// fast routines checked against a word-by-word, bit-at-a-time model of the
// same algorithms on many operands.
#include "values/real.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "core/errors.hpp"
#include "values/accumulators.hpp"

namespace values {
namespace {

constexpr Real R(uint64_t bits) {
    return Real{bits};
}

// Bit patterns used throughout (all exact values).
constexpr Real kZero = R(0x0000000000000000);
constexpr Real kNegZero = R(0x8000000000000000);
constexpr Real kOne = R(0x3FF0000000000000);
constexpr Real kOneAndHalf = R(0x3FF8000000000000);
constexpr Real kTwo = R(0x4000000000000000);
constexpr Real kMinusTwo = R(0xC000000000000000);
constexpr Real kThree = R(0x4008000000000000);
constexpr Real kFive = R(0x4014000000000000);
constexpr Real kMinusFive = R(0xC014000000000000);
constexpr Real kTen = R(0x4024000000000000);
constexpr Real kTwelve = R(0x4028000000000000);
constexpr Real kHundred = R(0x4059000000000000);
// Exponent field 970, 53 below the 1023 of 1.0: half the last mantissa place of 1, so adding it to
// 1 hits the rounding bit exactly.
constexpr Real kTwoToMinus53 = R(0x3CA0000000000000);
constexpr Real kTwoToMinus54 = R(0x3C90000000000000);
// Lies between 2^53 and 2^54, where neighbouring reals are 2 apart, so adding 1 is an exact tie.
constexpr Real kTenToSixteen = R(0x4341C37937E08000);
constexpr Real kTenth = R(0x3FB999999999999A);  // nearest to 0.1
// One unit below what the literal reader makes of 1E308, which is 0x7FE1CCF385EBC8A1.
constexpr Real kE308 = R(0x7FE1CCF385EBC8A0);   // nearest to 1E308
constexpr Real kOneAndHalfE308 = R(0x7FEAB36D48E1ACF0);
constexpr Real kEMinus200 = R(0x16687E92154EF7AC);

// The error number raised by f, or -1 when it returns normally.
int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const core::BasicError& e) {
        return e.number;
    }
    return -1;
}

struct BinaryCase {
    const char* what;
    Real x, y;
    Real expected;
};

TEST(RealAdd, WorkedExamples) {
    // The 53-bit mantissa is followed by one bit that decides the rounding; set, it rounds away
    // from zero whatever lies below. 1 + 2^-53 therefore gives 0x3FF0000000000001, where IEEE
    // round-to-even gives 1. The sign of an exact cancellation comes from x, and a result that
    // needs an exponent below 0 becomes +0.
    const BinaryCase cases[] = {
        {"1 + 2^-53 rounds up on the one bit below the 53", kOne, kTwoToMinus53,
         R(0x3FF0000000000001)},
        {"1 + 2^-54 is 1", kOne, kTwoToMinus54, kOne},
        {"1E16 + 1", kTenToSixteen, kOne, R(0x4341C37937E08001)},
        {"1.5 + 2^-53: a tie goes away from zero", kOneAndHalf, kTwoToMinus53,
         R(0x3FF8000000000001)},
        {"-5 + 5 cancels to negative zero", kMinusFive, kFive, kNegZero},
        {"5 + -5 cancels to positive zero", kFive, kMinusFive, kZero},
        {"1 + -2 borrows: sign opposite to x", kOne, real_negate(kTwo), R(0xBFF0000000000000)},
        {"2 + -1", kTwo, real_negate(kOne), kOne},
        {"1.5 + 1.5 carries out of bit 63", kOneAndHalf, kOneAndHalf, kThree},
        {"x + 0 is x", kFive, kZero, kFive},
        {"x + -0 is x", kFive, kNegZero, kFive},
        {"-0 + 0 is x unchanged", kNegZero, kZero, kNegZero},
        {"0 + -0 is x unchanged", kZero, kNegZero, kZero},
        {"0 + y is y unchanged", kZero, kMinusFive, kMinusFive},
        {"y 64 places smaller is dropped", kOne, R(0x3BF0000000000000), kOne},
        {"x 64 places smaller gives y", R(0xBBF0000000000000), kOne, kOne},
        {"63 places: the shifted-out bits are lost, no sticky bit", kOne, R(0x3C0FFFFFFFFFFFFF),
         kOne},
        {"exponent field 0 is an ordinary number", R(0x0000000000000001), R(0x0000000000000001),
         R(0x0010000000000001)},
        {"a difference below the smallest exponent is +0", R(0x0010000000000001),
         R(0x8010000000000000), kZero},
        {"the flushed zero loses x's negative sign", R(0x8010000000000001), R(0x0010000000000000),
         kZero},
        {"exponent field 2047 is an ordinary number", R(0x7FE0000000000000), R(0x7FE0000000000000),
         R(0x7FF0000000000000)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_add(c.x, c.y).bits, c.expected.bits) << c.what;
    }
}

TEST(RealAdd, OverflowBeyondExponent2047IsTooBig) {
    // All fraction bits set with exponent field 2047: the largest magnitude, so doubling it needs
    // field 2048, which does not exist.
    Real largest = R(0x7FFFFFFFFFFFFFFF);
    EXPECT_EQ(error_of([&] { real_add(largest, largest); }), core::kErrTooBig);
    EXPECT_EQ(error_of([&] { real_add(real_negate(largest), real_negate(largest)); }),
              core::kErrTooBig);
}

TEST(RealAdd, EvaluatorSumClearsTheSignOfAZeroExponent) {
    // real_plus and real_minus differ from real_add and real_sub in one step: a result with
    // exponent field 0 loses its sign bit. -5 + 5 is -0 from real_add and +0 from real_plus.
    EXPECT_EQ(real_plus(kMinusFive, kFive).bits, kZero.bits);
    EXPECT_EQ(real_minus(kMinusFive, kMinusFive).bits, kZero.bits);
    EXPECT_EQ(real_sub(kMinusFive, kMinusFive).bits, kNegZero.bits);
    // Any result with exponent field 0 loses its sign, not only zero.
    EXPECT_EQ(real_plus(R(0x8000000000000001), kZero).bits, R(0x0000000000000001).bits);
    EXPECT_EQ(real_plus(kMinusFive, kZero).bits, kMinusFive.bits);
}

TEST(RealMultiply, WorkedExamples) {
    // A zero x is returned as it is, so -0 x 2 and -0 x -0 stay -0, while a zero y gives +0 for a
    // nonzero x of either sign. Product bits below the rounding bit are discarded: the 2^-104 in
    // (1 + 2^-52)^2 has no effect.
    const BinaryCase cases[] = {
        {"0.1 x 0.1", kTenth, kTenth, R(0x3F847AE147AE147C)},
        {"12 x 0.1 (the literal 1.2)", kTwelve, kTenth, R(0x3FF3333333333334)},
        {"-2 x 0 is +0", kMinusTwo, kZero, kZero},
        {"0 x -2 is +0", kZero, kMinusTwo, kZero},
        {"-0 x 2 keeps x unchanged", kNegZero, kTwo, kNegZero},
        {"-0 x -0 keeps x unchanged", kNegZero, kNegZero, kNegZero},
        {"signs combine", kMinusTwo, kMinusFive, kTen},
        {"1.5E308 x 2 has exponent field 2047", kOneAndHalfE308, kTwo, R(0x7FFAB36D48E1ACF0)},
        {"1E-200 x 1E-200 flushes to 0", kEMinus200, kEMinus200, kZero},
        {"a negative underflow is +0 as well", real_negate(kEMinus200), kEMinus200, kZero},
        {"(1 + 2^-52)^2 drops the low product bits", R(0x3FF0000000000001), R(0x3FF0000000000001),
         R(0x3FF0000000000002)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_mul(c.x, c.y).bits, c.expected.bits) << c.what;
    }
    EXPECT_EQ(error_of([] { real_mul(kE308, kHundred); }), core::kErrTooBig);
}

TEST(RealDivide, WorkedExamples) {
    // In the smallest-exponent row the fields give 1 - 1024 + 1023 = 0, and the quotient of the
    // mantissas is below 1 and needs one more shift, so the field would be -1 and the result is
    // +0. A zero dividend is returned unchanged and ignores the divisor's sign.
    const BinaryCase cases[] = {
        {"1 / 3", kOne, kThree, R(0x3FD5555555555555)},
        {"1 / 10", kOne, kTen, R(0x3FB999999999999A)},
        {"2 / 3", kTwo, kThree, R(0x3FE5555555555555)},
        {"-0 / 5 keeps x unchanged", kNegZero, kFive, kNegZero},
        {"0 / -5 keeps x unchanged", kZero, kMinusFive, kZero},
        {"signs combine", kTen, kMinusTwo, kMinusFive},
        {"a quotient beyond the smallest exponent flushes to 0", R(0x0010000000000000), kThree,
         kZero},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_div(c.x, c.y).bits, c.expected.bits) << c.what;
    }
}

TEST(RealDivide, ZeroDivisorAndOverflow) {
    // A zero divisor takes precedence over a zero dividend, so 0 / 0 is a division by zero and not
    // the zero that a zero x otherwise gives; a negative zero divisor counts as zero too.
    EXPECT_EQ(error_of([] { real_div(kOne, kZero); }), core::kErrDivisionByZero);
    EXPECT_EQ(error_of([] { real_div(kZero, kZero); }), core::kErrDivisionByZero);
    EXPECT_EQ(error_of([] { real_div(kOne, kNegZero); }), core::kErrDivisionByZero);
    EXPECT_EQ(error_of([] { real_div(kE308, R(0x3F847AE147AE147B)); }), core::kErrTooBig);
}

TEST(RealNegateAndCompare, SignBitOnly) {
    EXPECT_EQ(real_negate(kZero).bits, kNegZero.bits);
    EXPECT_EQ(real_negate(kNegZero).bits, kZero.bits);
    EXPECT_EQ(real_negate(kFive).bits, kMinusFive.bits);

    struct Order {
        Real a, b;
        int expected;
    };
    // The sign bit counts even for zeros, so -0 sorts below +0 and the two are not equal. Code
    // that needs them equal has to clear the sign first, as real_plus does. Exponent field 2047 is
    // simply above 2046, with no unordered case as for an IEEE NaN.
    const Order cases[] = {
        {kNegZero, kZero, -1},
        {kZero, kNegZero, 1},
        {kOne, kTwo, -1},
        {kMinusTwo, kMinusFive, 1},
        {kMinusFive, kOne, -1},
        {kFive, kFive, 0},
        {kNegZero, kNegZero, 0},
        {R(0x7FF0000000000000), R(0x7FEFFFFFFFFFFFFF), 1},
        {R(0x0000000000000001), kZero, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_compare(c.a, c.b), c.expected) << std::hex << c.a.bits << " " << c.b.bits;
    }
}

TEST(IntegerConversions, RealToIntegerTruncatesAndSaturates) {
    struct Case {
        Real x;
        int32_t expected;
    };
    // Out-of-range values stop at 2147483647 or -2147483647, one short of INT32_MIN. INT32_MIN is
    // still reached when truncation gives exactly -2147483648, so -2147483648.5 yields a smaller
    // integer than -2147483649 does.
    const Case cases[] = {
        {R(0xC0FE240C00000000), -123456},      // -123456.75
        {R(0x3FEFF7CED916872B), 0},            // 0.999
        {R(0xBFE0000000000000), 0},            // -0.5
        {R(0x41E65A0BC0000000), 2147483647},   // 3E9
        {R(0xC1E65A0BC0000000), -2147483647},  // -3E9
        {R(0x41F2A05F20000000), 2147483647},   // 5E9
        {R(0xC1E0000000000000), INT32_MIN},    // -2147483648 converts exactly
        {R(0xC1E0000000100000), INT32_MIN},    // -2147483648.5 truncates to it
        {R(0xC1E0000000200000), -2147483647},  // -2147483649
        {R(0x41E0000000000000), 2147483647},   // 2147483648
        {R(0x41DFFFFFFFC00000), 2147483647},   // 2147483647
        {R(0x41DFFFFFFFE00000), 2147483647},   // 2147483647.5
        {R(0x7FFFFFFFFFFFFFFF), 2147483647},   // exponent field 2047
        {R(0xFFFFFFFFFFFFFFFF), -2147483647}, {kNegZero, 0},
        {R(0x0000000000000001), 0},           {R(0x3FF0000000000000), 1},
        {R(0xBFFFFFFFFFFFFFFF), -1},  // -1.999...
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_to_integer(c.x), c.expected) << std::hex << c.x.bits;
    }
}

TEST(IntegerConversions, IntegerToRealIsExact) {
    struct Case {
        int32_t v;
        uint64_t bits;
    };
    // 32 bits fit in the 53-bit mantissa, so no rounding takes place. INT32_MIN has magnitude 2^31
    // and exponent field 1023 + 31 = 1054, which is 0x41E, or 0xC1E with the sign bit.
    const Case cases[] = {
        {0, 0x0000000000000000},         {1, 0x3FF0000000000000},
        {-1, 0xBFF0000000000000},        {10, 0x4024000000000000},
        {INT32_MAX, 0x41DFFFFFFFC00000}, {INT32_MIN, 0xC1E0000000000000},
        {-123456, 0xC0FE240000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integer_to_real(c.v).bits, c.bits) << c.v;
    }
}

TEST(IntegerConversions, RoundTripEveryKindOfInteger) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        int32_t v = int32_t(uint32_t(rng()) >> (rng() % 32));
        if (i & 1) v = -v;
        ASSERT_EQ(real_to_integer(integer_to_real(v)), v);
    }
    for (int32_t v : {INT32_MIN, INT32_MAX, 0, -1, 1}) {
        EXPECT_EQ(real_to_integer(integer_to_real(v)), v);
    }
}

// ---------------------------------------------------------------------------
// A model of the same algorithms written the long way: mantissas as four
// 16-bit words, products from sixteen 16 x 16 partial products, shifts one bit
// at a time, restoring division one quotient bit per step.

namespace model {

// e is the exponent field that applies when the mantissa's top bit is bit 63; taking off 11 moves
// the reference to bit 52, the top bit of a stored mantissa. For 1.0, m = 2^63 and e = 1023: e
// drops to 1012, eleven shifts bring it back to 1023 and leave m = 2^52.
Real pack(bool s, int e, uint64_t m) {
    e -= 11;
    while (m >> 53) {
        uint64_t out = m & 1;
        m >>= 1;
        ++e;
        // Just the last bit shifted out rounds; the ones before it are lost, so there is no sticky
        // bit. Rounding up 53 one bits gives 2^53, and one more pass shifts out a 0 and raises e.
        if ((m >> 53) == 0 && out) ++m;  // may reach 2^53: then the loop goes on
    }
    // Keeps the sign, which is how an exact cancellation can end as -0; without this exit the loop
    // below would not end.
    if (m == 0) return Real{s ? kSignBit : 0};
    while (((m >> 52) & 1) == 0) {
        m <<= 1;
        --e;
    }
    // Field 2047 is an ordinary number, so the limit is 2048; below 0 the result is +0 and s is
    // ignored.
    if (e >= 2048) core::raise_error(core::kErrTooBig);
    if (e < 0) return Real{};
    return Real{(s ? kSignBit : 0) | (uint64_t(e) << 52) | (m & kFractionMask)};
}

uint64_t mantissa(Real x) {
    // Sets the hidden bit even for exponent field 0, since that field has no special meaning here,
    // and moves the mantissa to bits 63 to 11. The eleven free bits below receive what alignment
    // shifts down.
    return ((x.bits & kFractionMask) | (1ull << 52)) << 11;
}

Real add(Real x, Real y) {
    // The order decides which zero comes back: with both operands zero, x is returned, sign and
    // all.
    if (real_is_zero(y)) return x;
    if (real_is_zero(x)) return y;
    int ex = real_exponent_field(x), ey = real_exponent_field(y);
    int d = ey - ex;
    // At 64 places the smaller mantissa would be shifted out completely. A distance of 63 still
    // goes through the loop and leaves one bit.
    if (d >= 64) return y;
    if (d <= -64) return x;
    uint64_t mx = mantissa(x), my = mantissa(y);
    int e = ex;
    for (; d > 0; --d) mx >>= 1, e = ey;
    for (; d < 0; ++d) my >>= 1;
    bool sx = real_is_negative(x), sy = real_is_negative(y);
    if (sx == sy) {
        // Add word by word from the low end with a carry.
        uint64_t sum = 0;
        uint32_t carry = 0;
        for (int w = 0; w < 4; ++w) {
            uint32_t t =
                uint32_t((mx >> (16 * w)) & 0xFFFF) + uint32_t((my >> (16 * w)) & 0xFFFF) + carry;
            sum |= uint64_t(t & 0xFFFF) << (16 * w);
            carry = t >> 16;
        }
        // The carry is bit 64 of the sum. It goes back in as bit 63 after a shift right, paid for
        // by one exponent step: 1.5 + 1.5 takes this path to 3.
        if (carry) {
            sum = (sum >> 1) | kSignBit;
            ++e;
        }
        return pack(sx, e, sum);
    }
    uint64_t diff = 0;
    int32_t borrow = 0;
    for (int w = 0; w < 4; ++w) {
        int32_t t =
            int32_t((mx >> (16 * w)) & 0xFFFF) - int32_t((my >> (16 * w)) & 0xFFFF) - borrow;
        borrow = t < 0 ? 1 : 0;
        diff |= uint64_t(uint32_t(t) & 0xFFFF) << (16 * w);
    }
    bool sign = sx;
    // A borrow out of the top word means y's aligned mantissa was larger, so the difference is in
    // two's complement. Negating it gives the magnitude, and the sign is the opposite of x's, as
    // in 1 + -2.
    if (borrow) {
        diff = ~diff + 1;
        sign = !sx;
    }
    return pack(sign, e, diff);
}

Real mul(Real x, Real y) {
    // Tested ahead of y so that a zero x keeps its sign, also when y is zero.
    if (real_is_zero(x)) return x;
    if (real_is_zero(y)) return Real{};
    uint64_t mx = mantissa(x), my = mantissa(y);
    uint32_t acc[8] = {};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            uint32_t p = uint32_t((mx >> (16 * i)) & 0xFFFF) * uint32_t((my >> (16 * j)) & 0xFFFF);
            uint32_t carry = 0;
            for (int k = i + j; k < 8; ++k) {
                uint32_t add = (k == i + j) ? (p & 0xFFFF) : (k == i + j + 1) ? (p >> 16) : 0;
                uint32_t t = acc[k] + add + carry;
                acc[k] = t & 0xFFFF;
                carry = t >> 16;
            }
        }
    }
    // Takes digits 7 to 4, the upper 64 bits of the 128-bit product. Whether the lower half was
    // nonzero is forgotten, so it cannot affect the rounding.
    uint64_t top = 0;
    for (int k = 7; k >= 4; --k) top = (top << 16) | acc[k];
    // Two mantissas with bit 63 set give a product whose top bit is 127 or 126. For 1 x 1 it is
    // 126, bit 62 of `top`, so the exponent 1023 + 1023 - 1022 = 1024 drops to 1023 when pack
    // normalises.
    return pack(real_is_negative(x) != real_is_negative(y),
                real_exponent_field(x) + real_exponent_field(y) - 1022, top);
}

Real div(Real x, Real y) {
    if (real_is_zero(y)) core::raise_error(core::kErrDivisionByZero);
    if (real_is_zero(x)) return x;
    // Halving both mantissas leaves the ratio unchanged, loses nothing because their low eleven
    // bits are zero, and keeps bit 63 free, so doubling the remainder in the loop cannot lose a
    // bit.
    uint64_t r = mantissa(x) >> 1, d = mantissa(y) >> 1, q = 0;
    for (int group = 0; group < 4; ++group) {
        for (int bit = 0; bit < 16; ++bit) {
            // r stays below 2d, so a quotient bit is 0 or 1. The first bit has weight 1 and the
            // other 63 are fraction bits; the remainder left at the end is discarded without
            // rounding.
            uint64_t one = r >= d ? 1 : 0;
            if (one) r -= d;
            q = (q << 1) | one;
            r <<= 1;
        }
    }
    return pack(real_is_negative(x) != real_is_negative(y),
                real_exponent_field(x) - real_exponent_field(y) + 1023, q);
}

}  // namespace model

// Operands that exercise the interesting paths: exponents close to each other
// (so additions align and cancel), sparse and dense mantissas (so the rounding
// bit and the bits below it take every combination), both signs.
class OperandSource {
  public:
    explicit OperandSource(uint64_t seed) : rng_(seed) {}

    // Four kinds of fraction: random, one or two bits set, all ones but one, and random with low
    // bits cleared. Sparse ones can produce exact ties and dense ones long carries, which uniform
    // random bits would rarely hit.
    uint64_t fraction() {
        switch (rng_() % 4) {
            case 0: return rng_() & kFractionMask;
            case 1: return (1ull << (rng_() % 52)) | (1ull << (rng_() % 52));
            case 2: return kFractionMask ^ (1ull << (rng_() % 52));
            default: return (rng_() & kFractionMask) & ~((1ull << (rng_() % 52)) - 1);
        }
    }
    Real with_exponent(int e) {
        if (e < 0) e = 0;
        if (e > 2047) e = 2047;
        return Real{(rng_() & 1 ? kSignBit : 0) | (uint64_t(e) << 52) | fraction()};
    }
    Real any() { return with_exponent(int(rng_() % 2048)); }
    Real near(Real x, int spread) {
        int d = int(rng_() % uint64_t(2 * spread + 1)) - spread;
        Real y = with_exponent(real_exponent_field(x) + d);
        if (rng_() % 8 == 0)
            y.bits = (y.bits & kSignBit) | (x.bits & ~kSignBit);  // equal magnitude
        return y;
    }
    Real in_range(int lo, int hi) {
        return with_exponent(lo + int(rng_() % uint64_t(hi - lo + 1)));
    }
    uint64_t raw() { return rng_(); }

  private:
    std::mt19937_64 rng_;
};

// Result of an operation as bits, or the error number in place of bits.
struct Outcome {
    // Kept apart from the value, so that an error number cannot pass for a result with the same
    // bits.
    bool raised;
    uint64_t value;
    bool operator==(const Outcome&) const = default;
};
template <typename F>
Outcome outcome(F f) {
    try {
        return {false, f().bits};
    } catch (const core::BasicError& e) {
        return {true, uint64_t(e.number)};
    }
}

TEST(RealArithmeticModel, AddMatchesTheLongWay) {
    OperandSource src(11);
    for (int i = 0; i < 300000; ++i) {
        Real x = src.any();
        // A spread of 70 passes the 64-place limit on both sides; a spread of 3 makes alignment
        // short and cancellation frequent.
        Real y = (i % 4 == 0) ? src.any() : src.near(x, i % 3 == 0 ? 70 : 3);
        if (i % 97 == 0) y = Real{y.bits & kSignBit};  // zero operands
        Outcome fast = outcome([&] { return real_add(x, y); });
        Outcome slow = outcome([&] { return model::add(x, y); });
        ASSERT_EQ(fast, slow) << std::hex << x.bits << " + " << y.bits;
    }
}

// The host's add is taken only when its sum is exact; then its bits are
// real_plus's. Counts and steps that are whole numbers or short fractions
// (mostly exact) are mixed with any operands (mostly not), exponents at the
// ends of the range and sums that cancel.
TEST(RealArithmeticModel, CountingAddMatchesRealPlus) {
    OperandSource src(15);
    auto short_fraction = [&] {
        const double d = double(int64_t(src.raw() % 4000001) - 2000000) / double(1 << (src.raw() % 12));
        Real r;
        std::memcpy(&r.bits, &d, 8);
        return r;
    };
    for (int i = 0; i < 300000; ++i) {
        Real x, y;
        // The last two groups reach exponent fields 0 and 2047, where IEEE sees subnormals,
        // infinities and NaN but Real has ordinary numbers; a host sum used there could differ.
        switch (i % 4) {
            case 0: x = short_fraction(); y = short_fraction(); break;
            case 1: x = src.any(); y = src.near(x, 60); break;
            case 2: x = src.in_range(0, 3); y = src.in_range(0, 3); break;
            default: x = src.in_range(2044, 2047); y = src.in_range(2040, 2047); break;
        }
        // Flips x's sign and alters at most its low eight bits, so nearly the whole mantissa
        // cancels and the result needs a long left shift.
        if (i % 7 == 0) y = Real{x.bits ^ kSignBit ^ (src.raw() & 0xFF)};  // near cancellation
        Outcome counting = outcome([&] { return real_plus_counting(x, y); });
        Outcome plus = outcome([&] { return real_plus(x, y); });
        ASSERT_EQ(counting, plus) << std::hex << x.bits << " + " << y.bits;
    }
}

TEST(RealArithmeticModel, MultiplyMatchesTheLongWay) {
    OperandSource src(12);
    for (int i = 0; i < 300000; ++i) {
        // y's exponent field is mostly drawn from 2046 - ex plus or minus 4, so ex + ey - 1022
        // comes to 1020 to 1028 before normalising, far from both ends; clamping at 0 changes this
        // for the largest x.
        Real x = src.any();
        // Keep most products inside the range so that the mantissa paths are
        // exercised; the rest cover overflow and flush to zero.
        Real y = (i % 5 == 0) ? src.any()
                              : src.in_range(2046 - real_exponent_field(x) - 4,
                                             2046 - real_exponent_field(x) + 4);
        Outcome fast = outcome([&] { return real_mul(x, y); });
        Outcome slow = outcome([&] { return model::mul(x, y); });
        ASSERT_EQ(fast, slow) << std::hex << x.bits << " * " << y.bits;
    }
}

TEST(RealArithmeticModel, DivideMatchesTheLongWay) {
    OperandSource src(13);
    for (int i = 0; i < 300000; ++i) {
        Real x = src.any();
        Real y = (i % 5 == 0) ? src.any() : src.near(x, 40);
        if (i % 101 == 0) y = Real{};
        Outcome fast = outcome([&] { return real_div(x, y); });
        Outcome slow = outcome([&] { return model::div(x, y); });
        ASSERT_EQ(fast, slow) << std::hex << x.bits << " / " << y.bits;
    }
}

TEST(RealArithmeticModel, PackMatchesTheLongWay) {
    OperandSource src(14);
    for (int i = 0; i < 300000; ++i) {
        // The shift puts the top bit at varying places, so that pack has to shift right, shift
        // left or do neither.
        uint64_t m = src.raw() >> (src.raw() % 64);
        if (i % 3 == 0) m |= 0x3FF;  // bits that must not matter below the rounding bit
        int e = int(src.raw() % 2400) - 200;
        bool s = src.raw() & 1;
        Outcome fast = outcome([&] { return real_pack(s, e, m); });
        Outcome slow = outcome([&] { return model::pack(s, e, m); });
        ASSERT_EQ(fast, slow) << std::hex << m << " e=" << std::dec << e;
    }
}

// Add and multiply commute, except for the sign of a zero result: an exact
// cancellation, or a zero operand, gives a zero whose sign comes from the
// first operand (add) or from a zero x (multiply), so -5 + 5 is -0 and
// 5 + -5 is +0.
TEST(RealProperties, AddAndMultiplyCommute) {
    OperandSource src(21);
    auto zero_sign_of = [](const Outcome& o, bool sign) {
        return !o.raised && (o.value << 1) == 0 && (o.value >> 63) == uint64_t(sign);
    };
    for (int i = 0; i < 200000; ++i) {
        Real x{src.raw()}, y{src.raw()};
        if (i % 2) y = src.near(x, 60);
        if (i % 5 == 0) y.bits = (y.bits & kSignBit) | (x.bits & ~kSignBit);  // |x| = |y|
        // The parity of i picks the operand that becomes zero; masking with the sign bit leaves +0
        // or -0, whichever sign the operand had.
        if (i % 11 == 0) (i % 2 ? x : y).bits &= kSignBit;                    // a zero operand
        Outcome xy = outcome([&] { return real_add(x, y); });
        Outcome yx = outcome([&] { return real_add(y, x); });
        // Equal outcomes, shared errors included, need no more. A difference is accepted when both
        // sides are zeros, each with the sign of its own first operand.
        if (xy != yx) {
            ASSERT_TRUE(zero_sign_of(xy, real_is_negative(x)) &&
                        zero_sign_of(yx, real_is_negative(y)))
                << std::hex << x.bits << " + " << y.bits;
        }
        xy = outcome([&] { return real_mul(x, y); });
        yx = outcome([&] { return real_mul(y, x); });
        if (xy != yx) {
            ASSERT_TRUE((real_is_zero(x) || real_is_zero(y)) && !xy.raised && !yx.raised &&
                        (xy.value << 1) == 0 && (yx.value << 1) == 0)
                << std::hex << x.bits << " * " << y.bits;
        }
    }
}

TEST(RealProperties, XMinusXIsPositiveZero) {
    OperandSource src(22);
    for (int i = 0; i < 200000; ++i) {
        Real x{src.raw()};
        ASSERT_EQ(real_minus(x, x).bits, 0u) << std::hex << x.bits;
        Real raw = real_sub(x, x);  // real-add alone keeps x's sign
        ASSERT_TRUE(real_is_zero(raw));
        ASSERT_EQ(real_is_negative(raw), real_is_negative(x));
    }
}

// ---------------------------------------------------------------------------
// Extended multiply.

TEST(ExtendedMultiply, ConstantsAndRounding) {
    struct Case {
        const char* what;
        Extended a, b, expected;
    };
    // An Extended is mantissa x 2^(exponent - 1075), so 1 is 0x8000000000000000 with 1012 or
    // simply 1 with 1075. Exponents of normalised factors add less 1012, before any carry: 501 +
    // 501 - 1012 = -10 is kept and 500 + 501 - 1012 = -11 becomes zero.
    const Case cases[] = {
        {"10 x 0.1 is just below 1: the 0.1 is truncated",
         kExtendedTen,
         kExtendedTenth,
         {0xFFFFFFFFFFFFFFFF, 1011, 0}},
        {"10 x 10", kExtendedTen, kExtendedTen, {0xC800000000000000, 1018, 0}},
        {"an unnormalised 1 x 10", {1, 1075, 0}, kExtendedTen, {0xA000000000000000, 1015, 0}},
        {"signs combine",
         {0x8000000000000000, 1012, 1},
         kExtendedTen,
         {0xA000000000000000, 1015, 1}},
        {"the next product bit rounds up",
         {0xC000000000000001, 1012, 0},
         {0xC000000000000001, 1012, 0},
         {0x9000000000000002, 1013, 0}},
        {"a round-up of 64 one bits carries into a new top bit",
         {0x8000000000000001, 1012, 0},
         {0xFFFFFFFFFFFFFFFE, 1012, 0},
         {0x8000000000000000, 1013, 0}},
        {"exponent word 0 counts as zero", {0x8000000000000000, 0, 0}, kExtendedTen, {}},
        {"mantissa 0 counts as zero", kExtendedTen, {0, 1012, 0}, {}},
        {"result exponent -10 is kept",
         {0x8000000000000000, 501, 0},
         {0x8000000000000000, 501, 0},
         {0x8000000000000000, -10, 0}},
        {"result exponent -11 is zero",
         {0x8000000000000000, 500, 0},
         {0x8000000000000000, 501, 0},
         {}},
        {"result exponent 2036 is kept",
         {0x8000000000000000, 1524, 0},
         {0x8000000000000000, 1524, 0},
         {0x8000000000000000, 2036, 0}},
    };
    for (const auto& c : cases) {
        Extended r = extended_multiply(c.a, c.b);
        EXPECT_EQ(r.mantissa, c.expected.mantissa) << c.what;
        EXPECT_EQ(r.exponent, c.expected.exponent) << c.what;
        EXPECT_EQ(r.sign, c.expected.sign) << c.what;
    }
    EXPECT_EQ(error_of([] {
                  extended_multiply({0x8000000000000000, 1525, 0}, {0x8000000000000000, 1524, 0});
              }),
              core::kErrTooBig);
}

TEST(ExtendedMultiply, RealToExtendedIsNormalised) {
    Extended one = real_to_extended(kOne);
    EXPECT_EQ(one.mantissa, 0x8000000000000000u);
    EXPECT_EQ(one.exponent, 1012);
    Extended five = real_to_extended(kMinusFive);
    EXPECT_EQ(five.mantissa, 0xA000000000000000u);
    EXPECT_EQ(five.exponent, 1014);
    EXPECT_EQ(five.sign, 1);
    EXPECT_EQ(real_to_extended(kZero).mantissa, 0u);
}

// ---------------------------------------------------------------------------
// Fixed fractions.

constexpr Fixed F(uint64_t bits) {
    return Fixed{bits};
}

TEST(FixedFraction, RealToFixedTruncates) {
    struct Case {
        const char* what;
        Real x;
        uint64_t expected;
    };
    // A Fixed is a sign bit and a 63-bit magnitude in units of 2^-63. 1.0 and 1.5 lose their
    // integer part without an error, so code that cares has to check the range before converting.
    const Case cases[] = {
        {"0.5", R(0x3FE0000000000000), 0x4000000000000000},
        {"-0.5", R(0xBFE0000000000000), 0xC000000000000000},
        {"0.75", R(0x3FE8000000000000), 0x6000000000000000},
        {"0.1: the low mantissa bits stay", kTenth, 0x0CCCCCCCCCCCCD00},
        {"2^-63 is one unit", R(0x3C00000000000000), 0x0000000000000001},
        {"2^-64 truncates to 0", R(0x3BF0000000000000), 0},
        {"bits below 2^-63 are dropped", R(0x3E80000000000001), 0x0000010000000000},
        {"1.0 loses its high bit", kOne, 0},
        {"1.5 keeps only the fraction", kOneAndHalf, 0x4000000000000000},
        {"-0 keeps its sign", kNegZero, 0x8000000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_to_fixed(c.x).bits, c.expected) << c.what;
    }
}

TEST(FixedFraction, FixedToRealRoundsOnOneBit) {
    struct Case {
        const char* what;
        uint64_t f;
        uint64_t expected;
    };
    // The magnitude is cut to 53 bits with one rounding bit. (1 << 53) + 1 has 54 bits and its
    // last one rounds up; (1 << 54) + 1 has 55 and its last one lies below the rounding bit. The
    // all-ones fraction rounds up to 1.0, which is outside the range of a fraction.
    const Case cases[] = {
        {"0.5", 0x4000000000000000, 0x3FE0000000000000},
        {"-0.5", 0xC000000000000000, 0xBFE0000000000000},
        {"zero", 0, 0},
        {"a negative zero fraction gives +0", 0x8000000000000000, 0},
        {"one unit is 2^-63", 1, 0x3C00000000000000},
        {"all ones round up to exactly 1", 0x7FFFFFFFFFFFFFFF, 0x3FF0000000000000},
        {"a tie rounds away from zero", (1ull << 53) + 1, 0x3F50000000000001},
        {"below the rounding bit nothing counts", (1ull << 54) + 1, 0x3F60000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed_to_real(F(c.f)).bits, c.expected) << c.what;
    }
}

TEST(FixedFraction, OnesComplementAdd) {
    struct Case {
        const char* what;
        uint64_t f, g, expected;
    };
    // A negative operand acts as its bitwise complement, and the carry out of the top is not added
    // back. 0.5 - 0.25 is 0x4000000000000000 + 0xDFFFFFFFFFFFFFFF = 0x1FFFFFFFFFFFFFFF, one unit
    // low. 0.25 - 0.5 has no carry: 0xDFFFFFFFFFFFFFFF complements to magnitude
    // 0x2000000000000000, which is exact.
    const Case cases[] = {
        {"0.25 + 0.25", 0x2000000000000000, 0x2000000000000000, 0x4000000000000000},
        {"0.5 - 0.25 comes out one unit low", 0x4000000000000000, 0xA000000000000000,
         0x1FFFFFFFFFFFFFFF},
        {"0.25 - 0.5 is exact", 0x2000000000000000, 0xC000000000000000, 0xA000000000000000},
        {"-0.25 - 0.25 comes out one unit away", 0xA000000000000000, 0xA000000000000000,
         0xC000000000000001},
        {"x - x is negative zero", 0x2000000000000000, 0xA000000000000000, 0x8000000000000000},
        {"-0 + x is one unit low", 0x8000000000000000, 0x2000000000000000, 0x1FFFFFFFFFFFFFFF},
        {"two negatives just inside the range", 0xC000000000000000, 0xBFFFFFFFFFFFFFFE,
         0xFFFFFFFFFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed_add(F(c.f), F(c.g)).bits, c.expected) << c.what;
    }
    // Overflow shows when two operands of one sign give the other sign. In the last row the exact
    // sum could still be represented, but the lost carry takes it to 0x7FFFFFFFFFFFFFFF, which
    // reads as positive.
    const uint64_t overflows[][2] = {
        {0x4000000000000000, 0x4000000000000000},  // 0.5 + 0.5
        {0x7FFFFFFFFFFFFFFF, 0x0000000000000001},
        {0xC000000000000000, 0xC000000000000000},  // -0.5 - 0.5
        {0xC000000000000000, 0xBFFFFFFFFFFFFFFF},  // one unit short of -1, plus the lost unit
    };
    for (const auto& o : overflows) {
        EXPECT_EQ(error_of([&] { fixed_add(F(o[0]), F(o[1])); }), core::kErrFixedOverflow)
            << std::hex << o[0] << " + " << o[1];
    }
}

TEST(FixedFraction, MultiplyAndDivideTruncate) {
    EXPECT_EQ(fixed_multiply(F(0x4000000000000000), F(0x4000000000000000)).bits,
              0x2000000000000000u);
    EXPECT_EQ(fixed_multiply(F(0xC000000000000000), F(0x4000000000000000)).bits,
              0xA000000000000000u);
    EXPECT_EQ(fixed_multiply(F(0xC000000000000000), F(0xC000000000000000)).bits,
              0x2000000000000000u);
    // (2^63 - 1)^2 / 2^63 truncated, with the product's bit 63 dropped.
    EXPECT_EQ(fixed_multiply(F(0x7FFFFFFFFFFFFFFF), F(0x7FFFFFFFFFFFFFFF)).bits,
              0x7FFFFFFFFFFFFFFEu);
    // 2^62 + 1 squared is 2^124 + 2^63 + 1. Taking off 63 places would leave 2^61 + 1, but product
    // bit 63 is dropped too, so the lowest result bit is 0.
    EXPECT_EQ(fixed_multiply(F(0x4000000000000001), F(0x4000000000000001)).bits,
              0x2000000000000000u);

    // The dividend is smaller in magnitude than the divisor in these cases, so the quotient is
    // again a fraction; signs combine, and a zero dividend gives +0 even when it was -0.
    EXPECT_EQ(fixed_divide(F(0x2000000000000000), F(0x4000000000000000)).bits,
              0x4000000000000000u);  // 0.25 / 0.5
    EXPECT_EQ(fixed_divide(F(0x2000000000000000), F(0x6000000000000000)).bits,
              0x2AAAAAAAAAAAAAAAu);  // 0.25 / 0.75, truncated
    EXPECT_EQ(fixed_divide(F(0xA000000000000000), F(0x6000000000000000)).bits, 0xAAAAAAAAAAAAAAAAu);
    EXPECT_EQ(fixed_divide(F(0xA000000000000000), F(0xE000000000000000)).bits, 0x2AAAAAAAAAAAAAAAu);
    EXPECT_EQ(fixed_divide(F(0), F(0x6000000000000000)).bits, 0u);
    EXPECT_EQ(fixed_divide(F(0x8000000000000000), F(0x6000000000000000)).bits, 0u);
}

TEST(FixedFraction, DivideMatchesRestoringDivision) {
    std::mt19937_64 rng(31);
    for (int i = 0; i < 100000; ++i) {
        uint64_t d = (rng() & kFixedMagnitudeMask) >> (rng() % 62);
        if (d == 0) continue;
        // Reducing modulo d keeps n below d, so the quotient stays below 1 and fits in 63 fraction
        // bits.
        uint64_t n = (rng() & kFixedMagnitudeMask) % d;
        // Restoring division of n by d, 63 fraction bits.
        uint64_t r = n, q = 0;
        for (int k = 0; k < 63; ++k) {
            unsigned __int128 r2 = (unsigned __int128)r << 1;
            uint64_t one = r2 >= d ? 1 : 0;
            if (one) r2 -= d;
            r = uint64_t(r2);
            q = (q << 1) | one;
        }
        if (n == 0) q = 0;
        ASSERT_EQ(fixed_divide(F(n), F(d)).bits, q) << std::hex << n << " / " << d;
    }
}

// ---------------------------------------------------------------------------
// The accumulators and the wanted type.

TEST(Accumulators, ConstantsArriveInTheWantedType) {
    struct Case {
        const char* what;
        uint8_t text[9];
        ValueType wanted;
        ValueType result;
        int length;
        uint64_t value;  // integer accumulator or real bits
    };
    // The first text byte is the constant code and the value follows low byte first. The wanted
    // type is a hint: an integer becomes a real when one is wanted, but a real constant stays
    // real, so the caller has to look at the returned type.
    const Case cases[] = {
        {"byte constant as integer", {1, 200}, kTypeInteger, kTypeInteger, 2, 200},
        {"byte constant as real", {1, 200}, kTypeReal, kTypeReal, 2, 0x4069000000000000},
        {"word constant is unsigned", {2, 0xFF, 0xFF}, kTypeInteger, kTypeInteger, 3, 65535},
        {"four-byte constant is signed",
         {4, 0xFF, 0xFF, 0xFF, 0xFF},
         kTypeInteger,
         kTypeInteger,
         5,
         uint32_t(-1)},
        {"four-byte constant as real",
         {4, 0xFF, 0xFF, 0xFF, 0xFF},
         kTypeReal,
         kTypeReal,
         5,
         0xBFF0000000000000},
        {"a real constant stays real when an integer is wanted",
         {7, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
         kTypeInteger,
         kTypeReal,
         9,
         0x3FF8000000000000},
    };
    for (const auto& c : cases) {
        int length = 0;
        ValueType t = fetch_constant(c.text, c.wanted, &length);
        EXPECT_EQ(t, c.result) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        // Which accumulator holds the value depends on t. Going through uint32_t stops -1 from
        // being widened to 64 one bits, matching the table's uint32_t(-1).
        uint64_t got = t == kTypeReal ? g_acc.real.bits : uint32_t(g_acc.integer);
        EXPECT_EQ(got, c.value) << c.what;
    }
}

TEST(Accumulators, ConsumersConvertTheResult) {
    // The result functions read what the deliver call before them left in g_acc, so the order of
    // these lines matters. -3.5 comes back as -3, cut towards zero.
    EXPECT_EQ(deliver_integer(-7, kTypeInteger), kTypeInteger);
    EXPECT_EQ(result_as_real(kTypeInteger).bits, 0xC01C000000000000u);
    EXPECT_EQ(deliver_real(R(0xC00C000000000000)), kTypeReal);  // -3.5
    EXPECT_EQ(result_as_integer(kTypeReal), -3);
    EXPECT_EQ(deliver_integer(3, kTypeReal), kTypeReal);
    EXPECT_EQ(g_acc.real.bits, kThree.bits);
}

}  // namespace
}  // namespace values
