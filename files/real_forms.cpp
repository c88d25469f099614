// The five-byte real forms of PRINT# and INPUT#.
#include "files/real_forms.hpp"

namespace files {
namespace {

using values::Real;

// The range is what the stored bits can express: bit 10 clear rebuilds 960 to 1023, bit 10 set
// rebuilds 1024 to 1087.
constexpr int kForm5Lowest = 960, kForm5Highest = 1087;
constexpr int kForm7Offset = 894;

FiveBytes with_word(uint32_t word, uint8_t last) {
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24), last};
}

uint32_t word_of(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The exponent is not masked, since neither caller can reach the sign bit: form 5 gives at most
// 1024 + 63 = 1087 and form 7 at most 255 + 894 = 1149, both below 2048.
Real compose(bool negative, uint32_t exponent, uint64_t fraction) {
    return Real{(negative ? values::kSignBit : 0) | uint64_t(exponent) << 52 |
                (fraction & values::kFractionMask)};
}

}  // namespace

FiveBytes encode_form5(Real x) {
    int e = values::real_exponent_field(x);
    uint64_t f = x.bits & values::kFractionMask;
    if (values::real_is_zero(x) || e < kForm5Lowest) return {0, 0, 0, 0, 0};
    // Infinities and NaNs have exponent field 2047, so they take this branch too.
    if (e > kForm5Highest) {
        e = kForm5Highest;
        f = values::kFractionMask;
    }
    uint8_t last =
        uint8_t((values::real_is_negative(x) ? 0x80 : 0) | ((e >> 10) & 1) << 6 | (e & 0x3F));
    // The low 20 fraction bits are cut off, not rounded. For 1.0 the exponent field is 1023, so
    // the last byte is 0x3F and the word is 0.
    return with_word(uint32_t(f >> 20), last);
}

Real decode_form5(const uint8_t* b) {
    uint32_t word = word_of(b);
    if (word == 0 && b[4] == 0) return Real{};
    uint32_t high = (b[4] >> 6) & 1;
    // 0x3F gives 0x3C0 | 0x3F = 1023, and 0x40 gives 1024.
    uint32_t e = high << 10 | (high ? 0u : 0xFu) << 6 | (b[4] & 0x3Fu);
    return compose(b[4] & 0x80, e, uint64_t(word) << 20);
}

FiveBytes encode_form7(Real x) {
    int e = values::real_exponent_field(x);
    if (values::real_is_zero(x) || e <= kForm7Offset) return {0, 0, 0, 0, 0};
    // 1.0 is stored as 1023 - 894 = 129; exponent fields from 1149 up are stored as 255.
    int exponent_byte = e - kForm7Offset > 255 ? 255 : e - kForm7Offset;
    uint32_t word = (values::real_is_negative(x) ? 0x80000000u : 0) |
                    uint32_t((x.bits & values::kFractionMask) >> 21);
    return with_word(word, uint8_t(exponent_byte));
}

Real decode_form7(const uint8_t* b) {
    if (b[4] == 0 && b[3] == 0) return Real{};
    uint32_t word = word_of(b);
    return compose(word >> 31, uint32_t(b[4]) + kForm7Offset, uint64_t(word & 0x7FFFFFFF) << 21);
}

}  // namespace files
