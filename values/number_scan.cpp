// The literal scanner, hexadecimal literals and read-number; owns the two
// power-of-ten tables.
#include "values/number_scan.hpp"

namespace values {

namespace {

// 10^0 .. 10^16, all exact.
constexpr Real kPowersOfTen[17] = {
    {0x3FF0000000000000}, {0x4024000000000000}, {0x4059000000000000}, {0x408F400000000000},
    {0x40C3880000000000}, {0x40F86A0000000000}, {0x412E848000000000}, {0x416312D000000000},
    {0x4197D78400000000}, {0x41CDCD6500000000}, {0x4202A05F20000000}, {0x42374876E8000000},
    {0x426D1A94A2000000}, {0x42A2309CE5400000}, {0x42D6BCC41E900000}, {0x430C6BF526340000},
    {0x4341C37937E08000},
};

// 10^0 .. 10^-16: the nearest reals, except 10^-11 (one unit in the last place
// above the nearest, ...6496) and 10^-15 (one unit below, ...5615). Literals
// such as 1E-11 depend on these two entries.
constexpr Real kNegativePowersOfTen[17] = {
    {0x3FF0000000000000}, {0x3FB999999999999A}, {0x3F847AE147AE147B}, {0x3F50624DD2F1A9FC},
    {0x3F1A36E2EB1C432D}, {0x3EE4F8B588E368F1}, {0x3EB0C6F7A0B5ED8D}, {0x3E7AD7F29ABCAF48},
    {0x3E45798EE2308C3A}, {0x3E112E0BE826D695}, {0x3DDB7CDFD9D7BDBB}, {0x3DA5FD7FE1796496},
    {0x3D719799812DEA11}, {0x3D3C25C268497682}, {0x3D06849B86A12B9B}, {0x3CD203AF9EE75615},
    {0x3C9CD2B297D889BC},
};

constexpr uint64_t kDigitLimit = 1ull << 56;  // the real phase keeps M below this
constexpr int kRunTimeExponentCap = 9999;     // far beyond the range either way

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Shift m right until it fits in 56 bits, counting the shifts into b.
inline void fit_56_bits(uint64_t& m, int& b) {
    if (m >= kDigitLimit) {
        int shift = 8 - __builtin_clzll(m);  // leading one from bit 56..63 down to 55
        m >>= shift;
        b += shift;
    }
}

ScannedNumber integer_constant(uint32_t value, size_t length) {
    ScannedNumber r;
    r.status = ScanStatus::kNumber;
    r.code = value <= 255 ? kConstByte : value <= 65535 ? kConstWord : kConstLong;
    r.integer = value;
    r.length = length;
    return r;
}

// The scanner proper. At tokenise time an exponent reaching 1024 stops the
// scan with kExponentTooLarge; at run time the exponent is read on (capped).
ScannedNumber scan_decimal(const char* text, size_t length, bool run_time) {
    auto at = [&](size_t k) -> char { return k < length ? text[k] : '\0'; };
    if (!is_digit(at(0)) && at(0) != '.') return {};

    // Integer phase.
    size_t i = 0;
    uint64_t m = 0;
    bool overflowed = false;
    while (is_digit(at(i))) {
        m = 10 * m + uint64_t(at(i) - '0');
        ++i;
        if (m > 2147483647) {
            overflowed = true;  // the digit just added counts
            break;
        }
    }
    int f = 0;  // 0: no point seen; else 1 + the fraction digits counted
    bool at_exponent = false;
    if (!overflowed) {
        if (at(i) == '.') {
            f = 1;
            ++i;
        } else if (at(i) == 'E') {
            at_exponent = true;
        } else {
            return integer_constant(uint32_t(m), i);
        }
    }

    // Real phase: the value is M x 2^(b - 1086) x 10^(decimal scale).
    int b = 1086;
    bool starts_with_digit = !at_exponent && is_digit(at(i));
    if (!at_exponent) {
        bool ignoring = false;  // M has overflowed 56 bits: digit values no longer count
        for (;;) {
            char c = at(i);
            if (is_digit(c)) {
                if (!ignoring) {
                    if (f > 0) ++f;
                    m = 10 * m + uint64_t(c - '0');
                    if (m >= kDigitLimit) {
                        fit_56_bits(m, b);
                        ignoring = true;
                    }
                } else if (f == 0) {
                    m *= 10;  // an integer-part digit still scales the number
                    fit_56_bits(m, b);
                }
                ++i;
            } else if (c == '.' && f == 0) {
                f = 1;
                ++i;
            } else {
                break;  // a second point or anything else ends the digits
            }
        }
    }

    // Exponent: "E", an optional "-" (a "+" ends the number), digits.
    int x = 0;
    bool exponent_negative = false;
    if (at(i) == 'E') {
        ++i;
        if (at(i) == '-') {
            exponent_negative = true;
            ++i;
        }
        while (is_digit(at(i))) {
            x = 10 * x + (at(i) - '0');
            ++i;
            if (x >= 1024) {
                if (!run_time) {
                    ScannedNumber r;
                    r.status = ScanStatus::kExponentTooLarge;
                    r.length = i;
                    return r;
                }
                if (x > kRunTimeExponentCap) x = kRunTimeExponentCap;
            }
        }
    }

    if (!starts_with_digit && m == 0) return integer_constant(0, i);

    int counted = f > 0 ? f - 1 : 0;
    int p = exponent_negative ? -(x + counted) : x - counted;
    Real value = real_pack(false, b, m);
    while (p > 0) {
        int k = p < 16 ? p : 16;
        value = real_mul(value, kPowersOfTen[k]);
        p -= k;
    }
    while (p < 0) {
        int k = -p < 16 ? -p : 16;
        value = real_mul(value, kNegativePowersOfTen[k]);
        p += k;
    }
    ScannedNumber r;
    r.status = ScanStatus::kNumber;
    r.code = kConstReal;
    r.real = value;
    r.length = i;
    return r;
}

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ScannedNumber scan_literal(const char* text, size_t length) {
    return scan_decimal(text, length, false);
}

ScannedNumber scan_hex_literal(const char* text, size_t length) {
    ScannedNumber r;
    uint32_t value = 0;
    size_t i = 0;
    for (int d; i < length && (d = hex_digit(text[i])) >= 0; ++i)
        value = (value << 4) | uint32_t(d);
    if (i == 0) return r;
    r.status = ScanStatus::kNumber;
    r.code = i <= 2 ? kConstByte : i <= 4 ? kConstWord : kConstLong;
    r.integer = value;
    r.length = i;
    return r;
}

int encode_constant(const ScannedNumber& number, uint8_t* out) {
    out[0] = number.code;
    uint64_t v = number.code == kConstReal ? number.real.bits : number.integer;
    int bytes = number.code == kConstReal ? 8 : number.code;
    for (int k = 0; k < bytes; ++k) out[1 + k] = uint8_t(v >> (8 * k));
    return 1 + bytes;
}

NumberRead read_number(const char* text, size_t length, ValueType wanted) {
    NumberRead r;
    r.type = wanted;
    size_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    bool negative = false;
    if (i < length && text[i] == '-') {
        negative = true;
        ++i;
    }
    ScannedNumber s = scan_decimal(text + i, length - i, true);
    if (s.status != ScanStatus::kNumber) return r;  // no number: 0
    r.length = i + s.length;
    bool is_real = s.code == kConstReal;
    if (wanted == kTypeReal) {
        Real v = is_real ? s.real : integer_to_real(int32_t(s.integer));
        r.real = negative ? real_negate(v) : v;
    } else {
        int32_t v = is_real ? real_to_integer(s.real) : int32_t(s.integer);
        r.integer = negative ? int32_t(0u - uint32_t(v)) : v;
    }
    return r;
}

}  // namespace values
