// The five-byte real forms: the bytes written for chosen values, the range
// each form reads back exactly, and what happens at and beyond its ends.
#include "files/real_forms.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using files::FiveBytes;
using values::Real;

// Puts k into the exponent field with its bias of 1023 and leaves the fraction zero, so k must lie
// between -1022 and 1023. For k = 64 the field is 1087.
Real power_of_two(int k) {
    return Real{uint64_t(1023 + k) << 52};
}
Real negative(Real x) {
    return Real{x.bits | values::kSignBit};
}

TEST(RealForms, TheBytesOfChosenValues) {
    // Form 5 keeps the sign above a seven-bit exponent in byte 4, and form 7 keeps it in bit 7 of
    // byte 3 with the exponent alone in byte 4. For -2.25, with exponent field 1024 and fraction
    // 0.125, form 5 has 1024 - 960 = 64, with the sign 0xC0, and form 7 has 1024 - 894 = 130.
    const struct {
        const char* name;
        Real value;
        FiveBytes form5, form7;
    } cases[] = {
        {"1.5", Real{0x3FF8000000000000}, {0, 0, 0, 0x80, 0x3F}, {0, 0, 0, 0x40, 129}},
        {"-0.75", Real{0xBFE8000000000000}, {0, 0, 0, 0x80, 0xBE}, {0, 0, 0, 0xC0, 128}},
        {"-2.25", Real{0xC002000000000000}, {0, 0, 0, 0x20, 0xC0}, {0, 0, 0, 0x90, 130}},
        {"zero", Real{}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"negative zero", Real{values::kSignBit}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"2^64, form 5's largest power", power_of_two(64), {0, 0, 0, 0, 0x7F}, {0, 0, 0, 0, 193}},
        {"2^-128, form 7's smallest", power_of_two(-128), {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}},
        {"2^-129, below form 7", power_of_two(-129), {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"2^100, above form 5",
         power_of_two(100),
         {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         {0, 0, 0, 0, 229}},
        {"-2^100",
         negative(power_of_two(100)),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0, 0, 0, 0x80, 229}},
        {"2^400: form 7's exponent stops at 255",
         power_of_two(400),
         {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         {0, 0, 0, 0, 255}},
        {"2^-100, below form 5", power_of_two(-100), {0, 0, 0, 0, 0}, {0, 0, 0, 0, 29}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::encode_form5(c.value), c.form5) << c.name;
        EXPECT_EQ(files::encode_form7(c.value), c.form7) << c.name;
    }
}

TEST(RealForms, FiveZeroBytesAreZeroInBothForms) {
    const uint8_t zeros[5] = {};
    EXPECT_EQ(files::decode_form5(zeros).bits, 0u);
    EXPECT_EQ(files::decode_form7(zeros).bits, 0u);
    const uint8_t small7[5] = {0x12, 0, 0, 0, 0};  // X = 0 and byte 3 = 0: zero too
    EXPECT_EQ(files::decode_form7(small7).bits, 0u);
}

TEST(RealForms, EachFormReadsBackExactlyInsideItsRangeAndKeepsItsTopFractionBits) {
    std::mt19937_64 random(5);
    // The limits are exponent fields of the eight-byte real. Less 960 or 894 they give stored
    // exponents 1 to 127 and 1 to 255, so the lowest usable one is above the 0 that zero has.
    const struct {
        int lowest, highest, kept_bits;
        FiveBytes (*encode)(Real);
        Real (*decode)(const uint8_t*);
    } forms[] = {
        {961, 1087, 32, files::encode_form5, files::decode_form5},
        {895, 1149, 31, files::encode_form7, files::decode_form7},
    };
    for (const auto& f : forms) {
        for (int e = f.lowest; e <= f.highest; ++e) {
            for (int round = 0; round < 8; ++round) {
                uint64_t fraction = random() & values::kFractionMask;
                // Odd rounds set the sign bit, so each exponent is tried with both signs.
                Real x{uint64_t(round & 1) << 63 | uint64_t(e) << 52 | fraction};
                FiveBytes b = f.encode(x);
                // Shifting down and up again clears the bits the form has no room for: the low 20
                // of 52 in form 5, the low 21 in form 7. The expected value is therefore cut off,
                // not rounded.
                uint64_t kept = fraction >> (52 - f.kept_bits) << (52 - f.kept_bits);
                Real want{(x.bits & ~values::kFractionMask) | kept};
                EXPECT_EQ(f.decode(b.data()).bits, want.bits) << "exponent " << e;
            }
        }
    }
}

}  // namespace
