// Writing numbers as text under the control of @%: format-real,
// format-integer, the padded text of a PRINT item, STR$; also the
// per-statement number-formatting flags and the PRECISION setting.
//
// The four bytes of @%:
//
//   byte 0  field width for PRINT; N = width limited to 10..16, and reals show
//           at most N-1 significant digits
//   byte 1  decimal places (fixed format, scaled integers)
//   byte 2  flags: bit 0 exponent format, bit 1 fixed format, bit 2 scaled
//           integer; none set: general format
//   byte 3  non-zero: STR$ formats like PRINT
//
// A real is turned into digits in the 64-bit extended form: scaled into
// [1, 10) by repeated multiplication with the extended 0.1 (whose mantissa is
// truncated) or 10, then N+1 digits are generated and rounded on digit N.
// Every text is written into a caller's buffer of kNumberTextSize bytes and is
// never longer than 255 characters; no heap allocation.
#pragma once

#include <cstdint>

#include "values/real.hpp"

namespace values {

inline constexpr int kNumberTextMax = 255;
inline constexpr int kNumberTextSize = kNumberTextMax + 1;  // room for a terminating NUL

enum FormatFlag : uint8_t {
    kFormatExponent = 1,
    kFormatFixed = 2,
    kFormatScaledInteger = 4,
};

// The value of @% taken apart.
struct PrintFormat {
    uint8_t width;
    uint8_t decimals;
    uint8_t flags;
    uint8_t str_like_print;

    static constexpr PrintFormat from(uint32_t at_percent) {
        return {uint8_t(at_percent), uint8_t(at_percent >> 8), uint8_t(at_percent >> 16),
                uint8_t(at_percent >> 24)};
    }
};

// @% as the interpreter creates it at start-up: width 10, general format.
inline constexpr uint32_t kDefaultAtPercent = 10;

// The per-statement number-formatting flags: the unpadded flag (set by ";" in
// PRINT) and the output radix (hexadecimal for the one number after "~").
// The statement loop clears them before every statement.
struct NumberFlags {
    bool unpadded = false;
    bool hexadecimal = false;

    void clear() {
        unpadded = false;
        hexadecimal = false;
    }
};
inline NumberFlags g_number_flags;

// The PRECISION setting: 0 at start (the eight-byte form), else 5, 7 or 8.
// PRINT# reads it to choose the form in which it writes reals.
inline uint8_t g_precision = 0;

// PRECISION n: stores 5, 7 or 8; any other value raises error 60 "Argument".
void set_precision(int32_t n);

// format-real: the text of x under @% (bytes 0 to 2 are used). The first
// character is the sign position, a space or "-" (the sign bit decides, so
// negative zero shows "-"); with unpadded set a leading space is dropped.
// Returns the length (at most 255); out holds kNumberTextSize bytes and is
// NUL-terminated.
int format_real(Real x, uint32_t at_percent, bool unpadded, char* out);

// format-integer: decimal (radix 10) right-justified in a field of `width`,
// with the scaled-integer layout when flags has kFormatScaledInteger; no sign
// position. Radix 16 gives the PRINT form of the hexadecimal pattern: eight
// digit positions with leading zeros as spaces, after width - 8 spaces when
// the width exceeds 8; unpadded, just the digits. Unpadded drops all leading
// spaces. Returns the length (at most 255).
int format_integer(int32_t v, int width, int decimals, uint8_t flags, int radix, bool unpadded,
                   char* out);

// The text PRINT shows for a real item (print-number): format-real, padded
// with leading spaces to the field width unless unpadded; a text longer than
// the width, or any unpadded text, loses the leading space of a non-negative
// number.
int print_real_text(Real x, uint32_t at_percent, bool unpadded, char* out);

// The text PRINT shows for an integer item: hexadecimal when asked for;
// otherwise as a real (print_real_text) when @% selects the exponent or fixed
// format, else format-integer with the width, decimals and flags of @%.
int print_integer_text(int32_t v, uint32_t at_percent, bool unpadded, bool hexadecimal, char* out);

// STR$ of an integer. With @% byte 3 zero: the decimal digits, no padding
// (hexadecimal: the digits without leading zeros). With byte 3 non-zero: as
// PRINT would show it, padded to the width (hexadecimal as STR$~ always is).
int str_integer_text(int32_t v, uint32_t at_percent, bool hexadecimal, char* out);

// STR$ of a real (with or without "~"). With @% byte 3 zero: format-real with
// width 10 in the general format, without the leading space. With byte 3
// non-zero: as PRINT would show it, padded to the width.
int str_real_text(Real x, uint32_t at_percent, char* out);

}  // namespace values
