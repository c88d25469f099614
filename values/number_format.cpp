// format-real (general, exponent and fixed layouts), format-integer (decimal,
// scaled, hexadecimal), the PRINT and STR$ texts, and PRECISION.
#include "values/number_format.hpp"

#include "core/errors.hpp"

namespace values {

namespace {

using u128 = unsigned __int128;

// Appends characters to a caller's buffer, never beyond 255 of them.
class TextWriter {
  public:
    explicit TextWriter(char* out) : out_(out) {}

    void put(char c) {
        if (length_ < kNumberTextMax) out_[length_++] = c;
    }
    void put_digit(int d) { put(char('0' + d)); }
    void put_spaces(int n) {
        for (int i = 0; i < n && length_ < kNumberTextMax; ++i) out_[length_++] = ' ';
    }
    void put_text(const char* text, int n) {
        for (int i = 0; i < n && length_ < kNumberTextMax; ++i) out_[length_++] = text[i];
    }
    bool full() const { return length_ >= kNumberTextMax; }
    int finish() {
        out_[length_] = '\0';
        return length_;
    }

  private:
    char* out_;
    int length_ = 0;
};

// The digits of a real: value = d[0].d[1]d[2]... x 10^exponent, with `count`
// digits kept after rounding (at least one; trailing zeros removed).
struct Digits {
    uint8_t d[17];
    int count;
    int exponent;
};

inline int digit_count_from_width(uint8_t width) {
    return width < 10 ? 10 : width > 16 ? 16 : width;
}

// Steps 1 to 3 of format-real for a non-zero x and digit count n (10..16).
Digits real_digits(Real x, int n) {
    // 1. Scale into [1, 10) in the extended form. A value is 1 or more exactly
    //    when its normalised exponent word is 1012 or more.
    Extended v = real_to_extended(Real{x.bits & ~kSignBit});
    int e = 0;
    if (real_exponent_field(x) >= kExponentBias) {
        while (v.exponent >= 1012) {
            v = detail::extended_product(v, kExtendedTenth);
            ++e;
        }
        v = detail::extended_product(v, kExtendedTen);
        --e;
    } else {
        while (v.exponent < 1012) {
            v = detail::extended_product(v, kExtendedTen);
            --e;
        }
    }

    // 2. n+1 digits: the integer part, then the 64-bit binary fraction times
    //    10 (the extended 10's mantissa is 10 x 2^60, so the product's top four
    //    bits are the digit and the next 64 the new fraction, with nothing to
    //    round). A fraction that is zero above its lowest 12 bits ends the
    //    digits: the rest are zeros.
    Digits r{};
    int integer_bits = v.exponent - 1011;  // 0..4 after the scaling
    uint64_t fraction;
    if (integer_bits > 0) {
        r.d[0] = uint8_t(v.mantissa >> (64 - integer_bits));
        fraction = v.mantissa << integer_bits;
    } else {
        r.d[0] = 0;
        fraction = integer_bits > -64 ? v.mantissa >> -integer_bits : 0;
    }
    for (int i = 1; i <= n; ++i) {
        if ((fraction >> 12) == 0) break;  // r.d[i..n] stay 0
        u128 product = u128(fraction) * 10;
        r.d[i] = uint8_t(product >> 64);
        fraction = uint64_t(product);
    }

    // 3. Round on digit n (index n-1) into digit n-1 and keep n-1 digits.
    if (r.d[n - 1] >= 5) {
        int j = n - 2;
        while (j >= 0 && r.d[j] == 9) r.d[j--] = 0;
        if (j < 0) {
            r.d[0] = 1;
            ++e;
        } else {
            ++r.d[j];
        }
    }
    r.count = n - 1;
    // The scaled value can fall just below 1 (1 x 0.1 x 10 with the truncated
    // 0.1); the rounding then always carries into the first digit. Should it
    // not, move the digits up rather than show a leading 0.
    while (r.d[0] == 0 && r.count > 1) {
        for (int i = 0; i + 1 < r.count; ++i) r.d[i] = r.d[i + 1];
        r.d[--r.count] = 0;
        --e;
    }
    while (r.count > 1 && r.d[r.count - 1] == 0) --r.count;
    r.exponent = e;
    return r;
}

void write_exponent_layout(TextWriter& w, const Digits& g) {
    w.put_digit(g.d[0]);
    if (g.count > 1) {
        w.put('.');
        for (int i = 1; i < g.count; ++i) w.put_digit(g.d[i]);
    }
    w.put('E');
    int e = g.exponent;
    if (e < 0) {
        w.put('-');
        e = -e;
    }
    char buf[8];
    int k = 0;
    do {
        buf[k++] = char('0' + e % 10);
        e /= 10;
    } while (e > 0);
    while (k > 0) w.put(buf[--k]);
}

void write_general_layout(TextWriter& w, const Digits& g, int n) {
    int e = g.exponent;
    if (e >= 0 && e <= n - 2) {
        for (int i = 0; i <= e; ++i) w.put_digit(i < g.count ? g.d[i] : 0);
        if (g.count > e + 1) {
            w.put('.');
            for (int i = e + 1; i < g.count; ++i) w.put_digit(g.d[i]);
        }
    } else if (e == -1) {
        w.put('0');
        w.put('.');
        for (int i = 0; i < g.count; ++i) w.put_digit(g.d[i]);
    } else {
        write_exponent_layout(w, g);
    }
}

// Fixed layout: the digits rounded half up at `decimals` places, the integer
// part in full, a point and exactly `decimals` digits.
void write_fixed_layout(TextWriter& w, Digits g, bool zero, int decimals) {
    if (!zero) {
        int keep = g.exponent + 1 + decimals;  // digits down to the last decimal place
        if (keep < 0) {
            zero = true;
        } else if (keep < g.count) {
            bool up = g.d[keep] >= 5;
            g.count = keep;
            if (up) {
                int j = keep - 1;
                while (j >= 0 && g.d[j] == 9) g.d[j--] = 0;
                if (j < 0) {
                    g.d[0] = 1;
                    g.count = 1;
                    ++g.exponent;
                } else {
                    ++g.d[j];
                }
            }
            if (g.count == 0) zero = true;
        }
    }
    if (zero) {
        w.put('0');
        w.put('.');
        for (int j = 0; j < decimals && !w.full(); ++j) w.put('0');
        return;
    }
    int e = g.exponent;
    if (e >= 0) {
        for (int i = 0; i <= e && !w.full(); ++i) w.put_digit(i < g.count ? g.d[i] : 0);
    } else {
        w.put('0');
    }
    w.put('.');
    for (int j = 1; j <= decimals && !w.full(); ++j) {
        int i = e + j;
        w.put_digit(i >= 0 && i < g.count ? g.d[i] : 0);
    }
}

// Drop the leading space of a text (in place); returns the new length.
int drop_leading_space(char* out, int length) {
    if (length == 0 || out[0] != ' ') return length;
    for (int i = 1; i <= length; ++i) out[i - 1] = out[i];  // the NUL moves too
    return length - 1;
}

// Right-justify text in `width` columns by inserting spaces before it.
int pad_to_width(char* out, int length, int width) {
    if (length >= width) return length;
    int pad = width - length;  // width <= 255, so the result fits
    for (int i = length; i >= 0; --i) out[i + pad] = out[i];
    for (int i = 0; i < pad; ++i) out[i] = ' ';
    return width;
}

}  // namespace

void set_precision(int32_t n) {
    if (n != 5 && n != 7 && n != 8) core::raise_error(core::kErrArgument);
    g_precision = uint8_t(n);
}

int format_real(Real x, uint32_t at_percent, bool unpadded, char* out) {
    PrintFormat f = PrintFormat::from(at_percent);
    int n = digit_count_from_width(f.width);
    TextWriter w(out);
    w.put(real_is_negative(x) ? '-' : ' ');
    bool zero = real_is_zero(x);
    Digits g{};
    g.count = 1;  // zero: the one digit 0, exponent 0
    if (!zero) g = real_digits(x, n);
    if (f.flags & kFormatExponent) {
        write_exponent_layout(w, g);
    } else if (f.flags & kFormatFixed) {
        write_fixed_layout(w, g, zero, f.decimals);
    } else {
        write_general_layout(w, g, n);
    }
    int length = w.finish();
    return unpadded ? drop_leading_space(out, length) : length;
}

int format_integer(int32_t v, int width, int decimals, uint8_t flags, int radix, bool unpadded,
                   char* out) {
    TextWriter w(out);
    if (radix == 16) {
        char digits[8];
        uint32_t pattern = uint32_t(v);
        for (int i = 7; i >= 0; --i, pattern >>= 4) digits[i] = "0123456789ABCDEF"[pattern & 15];
        int first = 0;  // the last digit is always shown
        while (first < 7 && digits[first] == '0') ++first;
        if (!unpadded) {
            w.put_spaces(width > 8 ? width - 8 : 0);
            w.put_spaces(first);
        }
        w.put_text(digits + first, 8 - first);
        return w.finish();
    }

    // Decimal: digits of the magnitude from the right, then the scaled-integer
    // point, then the sign directly before the first digit.
    uint32_t magnitude = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    char text[1 + 256 + 1 + 10];  // sign, digits (at most decimals + 1), point
    int end = int(sizeof text), start = end;
    int produced = 0;
    bool scaled = (flags & kFormatScaledInteger) && decimals > 0;
    do {
        if (scaled && produced == decimals) text[--start] = '.';
        text[--start] = char('0' + magnitude % 10);
        magnitude /= 10;
        ++produced;
    } while (magnitude > 0 || (scaled && produced <= decimals));
    if (v < 0) text[--start] = '-';
    int length = end - start;
    if (length > kNumberTextMax) length = kNumberTextMax;  // keep the leading part
    if (!unpadded && width > length) w.put_spaces(width - length);
    w.put_text(text + start, length);
    return w.finish();
}

int print_real_text(Real x, uint32_t at_percent, bool unpadded, char* out) {
    int width = PrintFormat::from(at_percent).width;
    int length = format_real(x, at_percent, false, out);
    if (unpadded || length > width) return drop_leading_space(out, length);
    return pad_to_width(out, length, width);
}

int print_integer_text(int32_t v, uint32_t at_percent, bool unpadded, bool hexadecimal, char* out) {
    PrintFormat f = PrintFormat::from(at_percent);
    if (hexadecimal) return format_integer(v, f.width, 0, 0, 16, unpadded, out);
    if (f.flags & (kFormatExponent | kFormatFixed)) {
        return print_real_text(integer_to_real(v), at_percent, unpadded, out);
    }
    return format_integer(v, f.width, f.decimals, f.flags, 10, unpadded, out);
}

int str_integer_text(int32_t v, uint32_t at_percent, bool hexadecimal, char* out) {
    if (hexadecimal) return format_integer(v, 0, 0, 0, 16, true, out);
    if (PrintFormat::from(at_percent).str_like_print == 0) {
        return format_integer(v, 0, 0, 0, 10, true, out);
    }
    return print_integer_text(v, at_percent, false, false, out);
}

int str_real_text(Real x, uint32_t at_percent, char* out) {
    if (PrintFormat::from(at_percent).str_like_print == 0) {
        return format_real(x, kDefaultAtPercent, true, out);
    }
    return print_real_text(x, at_percent, false, out);
}

}  // namespace values
