// Reading numbers: decimal literals (constant code, value bits, characters
// used), hexadecimal literals, the encoding into program text, read-number.
#include "values/number_scan.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors.hpp"

namespace values {
namespace {

ScannedNumber scan(const char* text) {
    return scan_literal(text, std::strlen(text));
}

// -1 stands for a scan that raised nothing; a status such as kExponentTooLarge also ends there,
// since it is returned and not thrown.
int scan_error(const char* text) {
    try {
        scan(text);
    } catch (const core::BasicError& e) {
        return e.number;
    }
    return -1;
}

struct LiteralCase {
    const char* text;
    uint8_t code;
    uint64_t value;  // the integer, or the real's bits for code 7
    size_t length;
};

void expect_literal(const LiteralCase& c) {
    ScannedNumber r = scan(c.text);
    // ASSERT leaves this helper when the status is wrong, before the other fields are looked at;
    // the caller's loop still goes on to its next case.
    ASSERT_EQ(r.status, ScanStatus::kNumber) << c.text;
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.code == kConstReal ? r.real.bits : r.integer, c.value) << c.text;
    EXPECT_EQ(r.length, c.length) << c.text;
}

TEST(LiteralScanner, IntegerConstantsBySize) {
    // The code is the smallest that holds the value, with steps at 255/256 and 65535/65536.
    // Leading zeros use up characters but do not enlarge it, unlike in hexadecimal literals.
    const LiteralCase cases[] = {
        {"0", kConstByte, 0, 1},
        {"255", kConstByte, 255, 3},
        {"256", kConstWord, 256, 3},
        {"65535", kConstWord, 65535, 5},
        {"65536", kConstLong, 65536, 5},
        {"2147483647", kConstLong, 2147483647, 10},
        {"000000000000000000012", kConstByte, 12, 21},
        {"12ABC", kConstByte, 12, 2},
        {"1e5", kConstByte, 1, 1},  // lower-case e is not an exponent
        {"7+1", kConstByte, 7, 1},
    };
    for (const auto& c : cases) expect_literal(c);
}

TEST(LiteralScanner, RealConstants) {
    // A point, an E or a value above 2147483647 makes these real. An E counts as used even without
    // digits after it, and so does a minus, as in 5E- with length 3; both leave the value at 5.
    // Expected values are written as bits because the decimal scaling does not have to give the
    // nearest real.
    const LiteralCase cases[] = {
        {"2147483648", kConstReal, 0x41E0000000000000, 10},
        {".5", kConstReal, 0x3FE0000000000000, 2},
        {"12.", kConstReal, 0x4028000000000000, 3},
        {"1.2", kConstReal, 0x3FF3333333333334, 3},  // 12 x 0.1, not the nearest real
        {"1.2.3", kConstReal, 0x3FF3333333333334, 3},
        {"1E+3", kConstReal, 0x3FF0000000000000, 2},  // the "+" is left for the expression
        {"5E", kConstReal, 0x4014000000000000, 2},
        {"5E-", kConstReal, 0x4014000000000000, 3},
        {"1.5E2", kConstReal, 0x4062C00000000000, 5},
        {"15E-1", kConstReal, 0x3FF8000000000000, 5},
        {"1E-400", kConstReal, 0, 6},  // underflow gives 0
        {"0.0", kConstReal, 0, 3},
        {"1E308", kConstReal, 0x7FE1CCF385EBC8A1, 5},  // 1.0000000000000002E308
        {"123456789012345678901234567890", kConstReal, 0x45F8EE90FF6C373D, 30},
        {"9007199254740993", kConstReal, 0x4340000000000001, 16},
        {"1E-11", kConstReal, 0x3DA5FD7FE1796496, 5},  // the perturbed table entries
        {"1E-15", kConstReal, 0x3CD203AF9EE75615, 5},
        {"1E-16", kConstReal, 0x3C9CD2B297D889BC, 5},
        {"1E16", kConstReal, 0x4341C37937E08000, 4},
        {"1E17", kConstReal, 0x4376345785D8A000, 4},
        {"1E-17", kConstReal, 0x3C670EF54646D497, 5},
    };
    for (const auto& c : cases) expect_literal(c);
}

TEST(LiteralScanner, ZeroWithoutDigitsAfterThePointIsAnInteger) {
    // In these rows a zero turns real only when a digit follows the point: 0. and 0E5 stay byte
    // constants though the point or exponent is used up, while 00.0 is real. In 0..5 the second
    // point ends the number after 2 characters.
    const LiteralCase cases[] = {
        {"0.", kConstByte, 0, 2},
        {"0E5", kConstByte, 0, 3},
        {"0..5", kConstByte, 0, 2},
        {"00.0", kConstReal, 0, 4},
    };
    for (const auto& c : cases) expect_literal(c);
}

TEST(LiteralScanner, DigitsBeyondTheFiftySixBitAccumulatorAreIgnored) {
    // Once M no longer fits in 56 bits, further fraction digits are skipped
    // and further integer digits only scale by ten.
    const char* same[][2] = {
        {"0.123456789012345678", "0.1234567890123456789999"},
        {"123456789012345678", "123456789012345678.99999"},
        {"1234567890123456780", "1234567890123456789"},
        {"12345678901234567800", "12345678901234567899.5"},
    };
    // In the third pair, 123456789012345678 is above 2^56 (72057594037927936) after 18 digits, so
    // the last digit multiplies by ten without being added: 9 and 0 give the same real. The
    // lengths show that ignored digits are still used up.
    for (const auto& pair : same) {
        ScannedNumber a = scan(pair[0]), b = scan(pair[1]);
        EXPECT_EQ(a.real.bits, b.real.bits) << pair[0] << " vs " << pair[1];
        EXPECT_EQ(b.length, std::strlen(pair[1])) << pair[1];
    }
    // Leading zeros of a fraction are counted digits: they scale the value.
    EXPECT_EQ(scan("0.000000000000000000001").real.bits, scan("1E-21").real.bits);
}

TEST(LiteralScanner, NoNumberWithoutADigitOrAPoint) {
    // A sign or a leading space is not part of a literal; read_number is the routine that accepts
    // them.
    for (const char* text : {"", "A", "-1", "+1", "E5", " 1"}) {
        EXPECT_EQ(scan(text).status, ScanStatus::kNoNumber) << '"' << text << '"';
    }
}

TEST(LiteralScanner, ExponentOf1024IsASyntaxErrorAtTokeniseTime) {
    // The limit applies to the written exponent whatever the value is, so 0.0E99999 is refused
    // although its value is zero. 1E-1023 is inside the limit and underflows to 0.
    for (const char* text : {"1E1024", "1E-1024", "0.0E99999", "5.5E1100"}) {
        EXPECT_EQ(scan(text).status, ScanStatus::kExponentTooLarge) << text;
    }
    EXPECT_EQ(scan("1E-1023").status, ScanStatus::kNumber);
    EXPECT_EQ(scan("1E-1023").real.bits, 0u);
}

TEST(LiteralScanner, OverflowIsTooBig) {
    // These exponents are below 1024, so no status reports them; the value itself is too large and
    // an error is raised instead.
    for (const char* text : {"1E309", "1E400", "1E1023", "3.6E308"}) {
        EXPECT_EQ(scan_error(text), core::kErrTooBig) << text;
    }
    // Exponent field 2047 is in range: about 3.5E308 reads without error, in
    // either spelling; 4E308 is beyond it.
    std::string three = "3" + std::string(308, '0'), four = "4" + std::string(308, '0');
    EXPECT_EQ(scan("3.5E308").real.bits >> 52, 0x7FFu);
    EXPECT_EQ(scan(three.c_str()).real.bits >> 52, 0x7FFu);
    EXPECT_EQ(scan(three.c_str()).length, 309u);
    EXPECT_EQ(scan_error(four.c_str()), core::kErrTooBig);
}

TEST(HexLiteral, BytesByDigitCount) {
    struct Case {
        const char* text;
        uint8_t code;
        uint32_t value;
        size_t length;
    };
    // The number of digits picks the code, not the value: up to 2 give a byte, 3 or 4 a word, more
    // a long. So 0FF is a word although 255 fits a byte. Lower-case letters end the scan.
    const Case cases[] = {
        {"0", kConstByte, 0, 1},
        {"FF", kConstByte, 0xFF, 2},
        {"0FF", kConstWord, 0xFF, 3},
        {"FFFF", kConstWord, 0xFFFF, 4},
        {"10000", kConstLong, 0x10000, 5},
        {"FFFFFFFF", kConstLong, 0xFFFFFFFF, 8},
        {"123456789", kConstLong, 0x23456789, 9},  // beyond 8 digits: the low 32 bits
        {"1G", kConstByte, 1, 1},
        {"ABCDEFx", kConstLong, 0xABCDEF, 6},
    };
    for (const auto& c : cases) {
        ScannedNumber r = scan_hex_literal(c.text, std::strlen(c.text));
        ASSERT_EQ(r.status, ScanStatus::kNumber) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.integer, c.value) << c.text;
        EXPECT_EQ(r.length, c.length) << c.text;
    }
    for (const char* text : {"", "ff", "G", "-1"}) {
        EXPECT_EQ(scan_hex_literal(text, std::strlen(text)).status, ScanStatus::kNoNumber) << text;
    }
}

TEST(ConstantEncoding, CodeByteThenLittleEndianValue) {
    struct Case {
        ScannedNumber number;
        std::basic_string<uint8_t> bytes;
    };
    auto integer = [](uint8_t code, uint32_t v) {
        ScannedNumber n;
        n.status = ScanStatus::kNumber;
        n.code = code;
        n.integer = v;
        return n;
    };
    ScannedNumber one_and_half;
    one_and_half.status = ScanStatus::kNumber;
    one_and_half.code = kConstReal;
    one_and_half.real = Real{0x3FF8000000000000};
    // For integers the code equals the count of bytes that follow, 1, 2 or 4; code 7 is followed
    // by the eight bytes of the real. 1.5 is 0x3FF8000000000000, so its last bytes are F8 3F.
    const Case cases[] = {
        {integer(kConstByte, 0xFF), {1, 0xFF}},
        {integer(kConstWord, 0x1234), {2, 0x34, 0x12}},
        {integer(kConstLong, 0xFFFFFFFF), {4, 0xFF, 0xFF, 0xFF, 0xFF}},
        {one_and_half, {7, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const auto& c : cases) {
        uint8_t out[9] = {};
        int n = encode_constant(c.number, out);
        EXPECT_EQ(std::basic_string<uint8_t>(out, size_t(n)), c.bytes);
    }
}

TEST(ReadNumber, RealWanted) {
    struct Case {
        const char* text;
        uint64_t bits;
    };
    // Leading spaces and a minus are taken before the literal, but a space after the minus leaves
    // no number. Text without a number gives +0, so a lone minus and -0 differ in the sign bit.
    const Case cases[] = {
        {"1E+3", 0x3FF0000000000000},
        {"12ABC", 0x4028000000000000},
        {"12abc", 0x4028000000000000},
        {"  -1.5E2", 0xC062C00000000000},
        {"-1", 0xBFF0000000000000},
        {"-0", 0x8000000000000000},  // the sign is a flip of the sign bit
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"1E-1024", 0},  // an out-of-range exponent at run time: underflow
        {"0.0E1024", 0},
        {"1.2", 0x3FF3333333333334},
    };
    for (const auto& c : cases) {
        NumberRead r = read_number(c.text, std::strlen(c.text), kTypeReal);
        EXPECT_EQ(r.type, kTypeReal) << c.text;
        EXPECT_EQ(r.real.bits, c.bits) << c.text;
    }
}

TEST(ReadNumber, IntegerWanted) {
    struct Case {
        const char* text;
        int32_t value;
        size_t length;
    };
    // The number is cut towards zero, so 1E3 gives 1000 and -3.7 gives -3. The length includes
    // skipped spaces and the sign: 4 for two spaces and -5. With no number it is 0.
    const Case cases[] = {
        {"12,34", 12, 2},
        {"  -5", -5, 4},
        {"3.7", 3, 3},
        {"-3.7", -3, 4},
        {"1E3", 1000, 3},
        {"2147483648", 2147483647, 10},
        {"-2147483648", -2147483647, 11},  // saturated, then negated
        {"x", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        NumberRead r = read_number(c.text, std::strlen(c.text), kTypeInteger);
        EXPECT_EQ(r.type, kTypeInteger) << c.text;
        EXPECT_EQ(r.integer, c.value) << c.text;
        EXPECT_EQ(r.length, c.length) << c.text;
    }
}

TEST(ReadNumber, OverflowIsTooBig) {
    // scan_literal reports 1E1024 as a status; read_number turns the same text into the error, and
    // a minus in front makes no difference.
    for (const char* text : {"1E400", "-1E400", "1E1024", "9E99999"}) {
        int error = -1;
        try {
            read_number(text, std::strlen(text), kTypeReal);
        } catch (const core::BasicError& e) {
            error = e.number;
        }
        EXPECT_EQ(error, core::kErrTooBig) << text;
    }
}

TEST(ReadNumber, TextLengthIsRespected) {
    // Only the given characters are read: "12" of "1234".
    NumberRead r = read_number("1234", 2, kTypeInteger);
    EXPECT_EQ(r.integer, 12);
    // Three characters of 1.25 are 1.2, so the bits must be those of 12 x 0.1.
    ScannedNumber s = scan_literal("1.25", 3);
    EXPECT_EQ(s.real.bits, 0x3FF3333333333334u);
}

}  // namespace
}  // namespace values
