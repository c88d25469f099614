// Writing numbers: format-real in its three layouts, the PRINT texts with
// field padding, format-integer (decimal, scaled, hexadecimal), STR$,
// PRECISION, and properties over arbitrary bit patterns.
#include "values/number_format.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "values/number_scan.hpp"

namespace values {
namespace {

// A real as a program would produce it: a literal read at run time (with an
// optional "-"), or the quotient of two integers.
Real num(const char* text) {
    // read_number gives 0 for text that holds no number, so a mistyped literal turns into a zero
    // operand instead of a failure. It also reads 1.2 as 12 x 0.1, so the bits can differ from the
    // compiler's own double.
    return read_number(text, std::strlen(text), kTypeReal).real;
}
Real quotient(int32_t a, int32_t b) {
    return real_div(integer_to_real(a), integer_to_real(b));
}

// `unpadded` is true by default, which drops the space that stands in the sign position of a
// non-negative number; the expected texts in the tables are therefore written without it. The
// returned length must also be the position of the terminator.
std::string real_text(Real x, uint32_t at, bool unpadded = true) {
    char out[kNumberTextSize];
    int n = format_real(x, at, unpadded, out);
    EXPECT_EQ(out[n], '\0');
    return std::string(out, size_t(n));
}

struct RealTextCase {
    // The format word: the low byte is the width, the next the number of decimals, the third the
    // layout bits (1 exponent, 2 fixed, 4 scaled integer). 0x2030A is width 10, three decimals,
    // fixed.
    uint32_t at;
    Real value;
    const char* expected;  // without the sign position of a non-negative number
};

void expect_texts(const std::vector<RealTextCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(real_text(c.value, c.at), c.expected)
            << "@%=&" << std::hex << c.at << " value " << c.value.bits;
    }
}

TEST(FormatReal, GeneralFormatWithTheDefaultWidth) {
    // Width 10 leaves nine significant digits, and trailing zeros are dropped. Plain notation runs
    // from 0.1 up to nine integer digits: 1E8 prints as 100000000, while 1E9 and 0.05 switch to an
    // exponent. Rounding can add an integer digit: 9.9999999999 becomes 10.
    expect_texts({
        {10, Real{}, "0"},
        {10, quotient(1, 3), "0.333333333"},
        {10, quotient(2, 3), "0.666666667"},
        {10, num("0.05"), "5E-2"},
        {10, num("0.5"), "0.5"},
        {10, num("123.456"), "123.456"},
        {10, num("123456789"), "123456789"},
        {10, num("1234567"), "1234567"},
        {10, num("1234567890"), "1.23456789E9"},
        {10, num("9.9999999999"), "10"},
        {10, num("1E-100"), "1E-100"},
        {10, num("-1"), "-1"},
        {10, Real{0x8000000000000000}, "-0"},
        {10, num("1E8"), "100000000"},
        {10, num("1E9"), "1E9"},
        {10, num("1"), "1"},
        {10, num("10"), "10"},
        {10, num("1.5E308"), "1.5E308"},
        {10, num("1E308"), "1E308"},
        {10, num("1E-300"), "1E-300"},
        {10, num("1234567890.5"), "1.23456789E9"},
        {10, num("-123456.75"), "-123456.75"},
        {10, num("0.1"), "0.1"},
        {10, num("1.2"), "1.2"},
    });
}

TEST(FormatReal, DigitCountFollowsTheWidthWithinTenToSixteen) {
    // The digit count is the width less one, after the width is brought into 10 to 16: 0x0C gives
    // eleven digits, 0xFF counts as 16 and gives fifteen, 0x05 counts as 10 and gives nine. The
    // switch to an exponent moves with it, so 1E14 is still written out at width 16 and 1E15 is
    // not.
    expect_texts({
        {0x10, quotient(1, 3), "0.333333333333333"},
        {0xFF, quotient(1, 3), "0.333333333333333"},
        {0x05, quotient(1, 3), "0.333333333"},
        {0x0C, quotient(1, 3), "0.33333333333"},
        {0x10, quotient(2, 3), "0.666666666666667"},
        {0x10, num("0.1"), "0.1"},
        {0x10, num("1E15"), "1E15"},
        {0x10, num("1E14"), "100000000000000"},
        {0x10, num("1E308"), "1E308"},
    });
}

TEST(FormatReal, ExponentFormat) {
    // A carry out of the rounding raises the exponent: 99999.99999 has ten nines, nine digits are
    // kept, and the result is 1E5 and not 10E4. Zero has no leading digit to normalise and prints
    // 0E0, with the sign bit still shown for negative zero.
    expect_texts({
        {0x1000A, num("1"), "1E0"},
        {0x1000A, num("0.15"), "1.5E-1"},
        {0x1000A, num("99999.99999"), "1E5"},
        {0x1000A, num("5.5"), "5.5E0"},
        {0x1000A, num("0.001234"), "1.234E-3"},
        {0x1000A, num("1E100"), "1E100"},
        {0x1000A, num("-2.5"), "-2.5E0"},
        {0x1000A, Real{}, "0E0"},
        {0x1000A, Real{0x8000000000000000}, "-0E0"},
        {0x30A0A, num("5.5"), "5.5E0"},  // exponent takes precedence over fixed
    });
}

TEST(FormatReal, FixedFormat) {
    // Two roundings follow one another. 0.00049999999999 first becomes 0.0005 at nine digits and
    // then 0.001 at three decimals, though a single rounding would give 0.000. Halves go up, so
    // 0.5 with no decimals gives 1., and the point stays even when nothing follows it.
    expect_texts({
        {0x2030A, num("5.5"), "5.500"},
        {0x2030A, num("0.0049"), "0.005"},
        {0x2030A, num("0.9995"), "1.000"},
        {0x2030A, num("1234567.0"), "1234567.000"},
        {0x2030A, num("0.05"), "0.050"},
        {0x2030A, Real{}, "0.000"},
        {0x2030A, num("0.0004"), "0.000"},
        {0x2030A, num("0.0005"), "0.001"},
        {0x2030A, num("-0.0001"), "-0.000"},  // the sign bit decides the sign position
        {0x2030A, num("-5.5"), "-5.500"},
        {0x20010, num("5.5"), "6."},
        {0x20010, num("0.5"), "1."},
        {0x20010, num("0.4"), "0."},
        {0x20010, num("99.5"), "100."},
        // Digits beyond the N-1 significant ones are zeros.
        {0x2020A, num("1234567890123"), "1234567890000.00"},
        {0x2020A, num("1E20"), "100000000000000000000.00"},
        // The general rounding to N-1 digits comes first, then the decimals.
        {0x2030A, num("0.00049999999999"), "0.001"},
    });
}

TEST(FormatReal, UnsettledCornersStayInBounds) {
    // Values below about 1E-305 go through the same scaling and come out in
    // the exponent layout; exponent field 11 is the one whose extended
    // exponent word is 0.
    expect_texts({
        {10, Real{0x0000000000000001}, "1.11253693E-308"},
        {10, Real{0x0000000000000000 | (1ull << 52)}, "2.22507386E-308"},
        {10, Real{0x00B0000000000000}, "2.27847563E-305"},
        {10, Real{0x7FFFFFFFFFFFFFFF}, "3.59538627E308"},
        {0x10, Real{0x7FF0000000000000}, "1.79769313486232E308"},
    });
    // A fixed-format text longer than 255 characters is cut at 255.
    std::string big = real_text(num("1E300"), 0x2FF0A, false);
    // 1E300 alone needs 301 integer digits, so the cut falls before the decimal point; the front
    // of the text survives, sign position included.
    EXPECT_EQ(big.size(), 255u);
    EXPECT_EQ(big.substr(0, 11), " 1000000000");
    // Here the sign position, the 0 and the point leave room for 252 of the 255 requested
    // decimals.
    std::string many = real_text(num("0.5"), 0x2FF0A, false);
    EXPECT_EQ(many.size(), 255u);
    EXPECT_EQ(many.substr(0, 5), " 0.50");
}

TEST(FormatReal, UnpaddedDropsOnlyTheLeadingSpace) {
    EXPECT_EQ(real_text(num("5.5"), 10, false), " 5.5");
    EXPECT_EQ(real_text(num("5.5"), 10, true), "5.5");
    EXPECT_EQ(real_text(num("-5.5"), 10, false), "-5.5");
    EXPECT_EQ(real_text(num("-5.5"), 10, true), "-5.5");
}

std::string print_real(Real x, uint32_t at, bool unpadded = false) {
    char out[kNumberTextSize];
    int n = print_real_text(x, at, unpadded, out);
    return std::string(out, size_t(n));
}

std::string print_integer(int32_t v, uint32_t at, bool unpadded = false, bool hex = false) {
    char out[kNumberTextSize];
    int n = print_integer_text(v, at, unpadded, hex, out);
    EXPECT_EQ(out[n], '\0');
    return std::string(out, size_t(n));
}

TEST(PrintNumber, RealsArePaddedToTheFieldWidth) {
    struct Case {
        uint32_t at;
        Real value;
        bool unpadded;
        const char* expected;
    };
    // The text with its sign position is right-aligned when it fits. For 5.5 that is four
    // characters: width 10 adds six spaces, width 4 none. Above the width the sign position's
    // space goes but no digit is cut, so width 0 gives 5.5 and 1234567890.5 keeps its twelve
    // characters in a field of ten.
    const Case cases[] = {
        {10, num("5.5"), false, "       5.5"},
        {10, num("-5.5"), false, "      -5.5"},
        {10, num("1234567890.5"), false, "1.23456789E9"},  // longer: leading space dropped
        {10, num("-1234567890.5"), false, "-1.23456789E9"},
        {10, num("123.45678"), false, " 123.45678"},  // exactly the width: printed whole
        {10, num("5.5"), true, "5.5"},
        {10, num("-5.5"), true, "-5.5"},
        {0, num("5.5"), false, "5.5"},
        {4, num("5.5"), false, " 5.5"},
        {0x14, num("5.5"), false, "                 5.5"},
        {0x1000A, num("1"), false, "       1E0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print_real(c.value, c.at, c.unpadded), c.expected)
            << "@%=&" << std::hex << c.at << " " << c.value.bits;
    }
}

TEST(PrintNumber, IntegersInTheField) {
    struct Case {
        uint32_t at;
        int32_t value;
        bool unpadded, hex;
        const char* expected;
    };
    // Integers have no sign position, so 2147483647 fills ten columns exactly, and a longer text
    // overruns the field whole. The scaled layout moves the point: 123456 with two decimals is
    // 1234.56, and 5 is filled with zeros to 0.05; with zero decimals no point appears. A field
    // narrower than eight does not shorten the hexadecimal positions, so 255 at width 5 still
    // takes eight columns.
    const Case cases[] = {
        {10, 5, false, false, "         5"},
        {10, -5, false, false, "        -5"},
        {10, 2147483647, false, false, "2147483647"},
        {10, INT32_MIN, false, false, "-2147483648"},
        {10, 0, false, false, "         0"},
        {10, 5, true, false, "5"},
        {10, -5, true, false, "-5"},
        {3, 12345, false, false, "12345"},
        {0, 12345, false, false, "12345"},
        // Scaled integers: D digits after a point, at least one before it.
        {0x4020A, 123456, false, false, "   1234.56"},
        {0x4020A, 5, false, false, "      0.05"},
        {0x4020A, 2147483647, false, false, "21474836.47"},
        {0x4020A, -5, false, false, "     -0.05"},
        {0x4020A, 5, true, false, "0.05"},
        {0x4020A, INT32_MIN, true, false, "-21474836.48"},
        {0x4000A, 123, false, false, "       123"},
        {0x4050A, 5, true, false, "0.00005"},
        // The exponent and fixed formats print an integer as a real.
        {0x1000A, 5, false, false, "       5E0"},
        {0x2020A, 5, false, false, "      5.00"},
        {0x2020A, -5, true, false, "-5.00"},
        // Hexadecimal: eight digit positions, leading zeros as spaces.
        {10, 255, false, true, "        FF"},
        {10, -1, false, true, "  FFFFFFFF"},
        {10, 0, false, true, "         0"},
        {5, 255, false, true, "      FF"},
        {0, 0x12345678, false, true, "12345678"},
        {10, 255, true, true, "FF"},
        {10, 0, true, true, "0"},
        {0x1000A, 255, false, true, "        FF"},  // hexadecimal wins over the format
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print_integer(c.value, c.at, c.unpadded, c.hex), c.expected)
            << "@%=&" << std::hex << c.at << " " << std::dec << c.value;
    }
}

TEST(FormatInteger, LongScaledTextsAreCutAt255) {
    char out[kNumberTextSize];
    // Width 255 and 255 decimals: the 0, the point and the decimals would be 257 characters, so
    // the cut removes the end of the text, the digit 5 with it.
    int n = format_integer(5, 255, 255, kFormatScaledInteger, 10, false, out);
    EXPECT_EQ(n, 255);
    EXPECT_EQ(std::string(out, 4), "0.00");
    n = format_integer(-5, 0, 255, kFormatScaledInteger, 10, true, out);
    EXPECT_EQ(n, 255);
    EXPECT_EQ(std::string(out, 5), "-0.00");
    n = format_integer(5, 255, 0, 0, 10, false, out);
    EXPECT_EQ(n, 255);
    EXPECT_EQ(out[254], '5');
}

TEST(StrFunction, WithAndWithoutByteThree) {
    auto str_int = [](int32_t v, uint32_t at, bool hex = false) {
        char out[kNumberTextSize];
        // Both constructor arguments are evaluated before the string reads the buffer, so `out` is
        // already filled when its characters are copied.
        return std::string(out, size_t(str_integer_text(v, at, hex, out)));
    };
    auto str_real = [](Real x, uint32_t at) {
        char out[kNumberTextSize];
        return std::string(out, size_t(str_real_text(x, at, out)));
    };
    EXPECT_EQ(str_int(5, 10), "5");
    EXPECT_EQ(str_int(-5, 10), "-5");
    EXPECT_EQ(str_int(123456, 0x4020A), "123456");  // byte 3 zero: plain digits
    EXPECT_EQ(str_int(5, 0x0100000A), "         5");
    EXPECT_EQ(str_int(123456, 0x0104020A), "   1234.56");
    EXPECT_EQ(str_int(5, 0x0101000A), "       5E0");
    EXPECT_EQ(str_int(255, 10, true), "FF");
    EXPECT_EQ(str_int(0, 10, true), "0");
    // Even with byte 3 set, the hexadecimal text gets no field padding: PRINT would put two spaces
    // before these eight digits at width 10.
    EXPECT_EQ(str_int(-1, 0x0100000A, true), "FFFFFFFF");

    EXPECT_EQ(str_real(num("5.5"), 10), "5.5");
    EXPECT_EQ(str_real(num("-5.5"), 10), "-5.5");
    EXPECT_EQ(str_real(num("5.5"), 0x1030F), "5.5");  // byte 3 zero: width 10, general
    EXPECT_EQ(str_real(quotient(1, 3), 0x10), "0.333333333");
    EXPECT_EQ(str_real(num("1234567890.5"), 10), "1.23456789E9");
    EXPECT_EQ(str_real(num("5.5"), 0x0100000A), "       5.5");
    EXPECT_EQ(str_real(num("5.5"), 0x0101000A), "     5.5E0");
    EXPECT_EQ(str_real(num("1234567890.5"), 0x01000005), "1.23456789E9");
}

TEST(Precision, OnlyFiveSevenOrEight) {
    g_precision = 0;
    for (int32_t n : {5, 7, 8}) {
        set_precision(n);
        EXPECT_EQ(g_precision, n);
    }
    // 256 + 5 has 5 in its low byte and must still be refused, which shows that the whole integer
    // is tested. The check for 8 relies on the loop above ending with that value.
    for (int32_t n : {0, 6, 9, -1, 256 + 5}) {
        try {
            set_precision(n);
            ADD_FAILURE() << n << " accepted";
        } catch (const core::BasicError& e) {
            EXPECT_EQ(e.number, core::kErrArgument);
        }
        EXPECT_EQ(g_precision, 8) << "unchanged after " << n;
    }
    g_precision = 0;
}

TEST(NumberFlags, ClearResetsBoth) {
    NumberFlags f;
    f.unpadded = true;
    f.hexadecimal = true;
    f.clear();
    EXPECT_FALSE(f.unpadded);
    EXPECT_FALSE(f.hexadecimal);
}

// ---------------------------------------------------------------------------
// Properties over arbitrary bit patterns.

TEST(FormatProperties, NeverPastTheStringForAnyPattern) {
    std::mt19937_64 rng(41);
    const uint32_t formats[] = {10,      0xFF,    0x1000A, 0x10010, 0x2FFFF,  0x2000A,
                                0x20510, 0x3FF00, 0x4FF0A, 0x70F0A, 0x100FF0A};
    for (int i = 0; i < 40000; ++i) {
        Real x{rng()};
        uint32_t at = formats[i % std::size(formats)];
        if (i % 7 == 0) at = uint32_t(rng());
        char out[kNumberTextSize + 8];
        // '#' occurs in none of the texts, so a changed byte after the buffer proper reveals an
        // overrun. The three calls share one fill, which works because a correct call leaves the
        // eight extra bytes alone.
        std::memset(out, '#', sizeof out);
        int n = format_real(x, at, i & 1, out);
        ASSERT_LE(n, kNumberTextMax);
        ASSERT_EQ(out[n], '\0');
        ASSERT_EQ(out[kNumberTextSize], '#');  // nothing written past the buffer
        ASSERT_EQ(std::strspn(out, " -0123456789.E"), size_t(n)) << out;
        n = print_real_text(x, at, i & 2, out);
        ASSERT_LE(n, kNumberTextMax);
        ASSERT_EQ(out[kNumberTextSize], '#');
        n = print_integer_text(int32_t(rng()), at, i & 2, i & 4, out);
        ASSERT_LE(n, kNumberTextMax);
        ASSERT_EQ(out[kNumberTextSize], '#');
    }
}

// The digits of the exponent layout agree with the exact decimal value
// rounded half up to N-1 digits, except within a small window around a tie,
// where the scaling's 64-bit roundings may decide either way. The exact
// decimal expansion comes from the C library, for comparison only.
std::string exactly_rounded(Real x, int keep) {
    // Real and double share the bit layout for exponent fields 1 to 2046, which lets the C library
    // read the bits; the caller filters out the other two fields.
    double d;
    std::memcpy(&d, &x.bits, sizeof d);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.40e", d < 0 ? -d : d);
    std::string digits;
    // The "%.40e" text is one digit, the point, then 40 digits; dropping the point leaves 41
    // digits, well above the 19 needed for keep = 15 and the four that follow.
    digits += buf[0];
    digits += std::string(buf + 2, 40);
    int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // The four digits after the kept ones, as ten-thousandths of the last kept place: 5000 is a
    // tie, and 4800 to 5200 is the window skipped.
    int tail = std::stoi(digits.substr(size_t(keep), 4));
    if (tail >= 4800 && tail <= 5200) return "";  // too close to a tie to say
    std::string kept = digits.substr(0, size_t(keep));
    if (digits[size_t(keep)] >= '5') {
        // Propagates the carry leftwards. With keep = 3, 1299 becomes 130, while 9997 runs out of
        // digits, leaves j at -1 and becomes 100 with the exponent one higher.
        int j = keep - 1;
        while (j >= 0 && kept[size_t(j)] == '9') kept[size_t(j--)] = '0';
        if (j < 0) {
            kept.assign(size_t(keep), '0');
            kept[0] = '1';
            ++exponent;
        } else {
            ++kept[size_t(j)];
        }
    }
    while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
    std::string text;
    if (d < 0) text += '-';
    text += kept[0];
    if (kept.size() > 1) {
        text += '.';
        text.append(kept, 1);
    }
    text += 'E';
    text += std::to_string(exponent);
    return text;
}

TEST(FormatProperties, DigitsAgreeWithTheExactValue) {
    std::mt19937_64 rng(42);
    int compared = 0;
    for (int i = 0; i < 60000; ++i) {
        uint64_t bits = rng();
        int field = int(bits >> 52) & 0x7FF;
        if (field == 0 || field == 0x7FF) continue;  // not the same numbers in IEEE terms
        Real x{bits};
        int n = (i & 1) ? 16 : 10;
        std::string expected = exactly_rounded(x, n - 1);
        if (expected.empty()) continue;
        ++compared;
        ASSERT_EQ(real_text(x, 0x10000u | uint32_t(n)), expected) << std::hex << bits;
    }
    // Guards against a loop that skips nearly everything. The tie window covers 401 of 10000
    // tails, about 4 percent, and the two excluded fields about 0.1 percent, so roughly 57500
    // comparisons remain.
    EXPECT_GT(compared, 50000);
}

}  // namespace
}  // namespace values
