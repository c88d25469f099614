// Items of typed text, as INPUT reads them from the typed line and READ from
// a DATA line: items separated by "," up to the 13 that ends the line.
//
// `at` is the position of the code before the next item: the byte before the
// first one (the input buffer's 0 sentinel, the DATA token), or the "," that
// ended the previous item. Reading an item leaves `at` at the "," or the 13
// that ended it.
#pragma once

#include <cstdint>

#include "platform/memory.hpp"
#include "values/number_scan.hpp"
#include "values/variables.hpp"

namespace statements {

struct TypedItems {
    const uint8_t* text;
    int at = 0;
    bool used_up = false;  // a string item ended at the closing 13

    // A string item: leading spaces skipped; double quotes delimit and are
    // removed, a doubled quote inside them gives one; a "," inside quotes is
    // part of the item; an item without quotes loses its trailing spaces.
    // `out` takes at most 255 characters (a line holds no more).
    int string_item(uint8_t* out) {
        int n = 0;
        if (text[at] == 13) {
            used_up = true;
            return 0;
        }
        int i = at + 1;
        while (text[i] == ' ') ++i;
        bool quoted = false, quote_seen = false;
        for (;; ++i) {
            uint8_t c = text[i];
            if (c == 13) break;
            if (c == ',' && !quoted) break;
            if (c == '"') {
                quote_seen = true;
                if (quoted && text[i + 1] == '"') {
                    out[n++] = '"';
                    ++i;
                    continue;
                }
                quoted = !quoted;
                continue;
            }
            if (n < 255) out[n++] = c;
        }
        if (!quote_seen)
            while (n > 0 && out[n - 1] == ' ') --n;
        at = i;
        if (text[i] == 13) used_up = true;
        return n;
    }

    // A numeric item: read-number over the characters up to the next "," or
    // the 13 (text that is not a number gives 0). It never uses up the line:
    // a further item at the 13 is 0 or empty without a new line being read.
    values::NumberRead number(values::ValueType wanted) {
        values::NumberRead r;
        r.type = wanted;
        if (text[at] == 13) return r;
        int end = at + 1;
        while (text[end] != 13 && text[end] != ',') ++end;
        r = values::read_number(reinterpret_cast<const char*>(text + at + 1), size_t(end - at - 1),
                                wanted);
        at = end;
        return r;
    }
};

// Stores a number read for a numeric variable in the variable's kind (an
// integer variable takes a real truncated).
inline void store_number_read(const values::Location& at, const values::NumberRead& r) {
    uint8_t* v = at.value();
    if ((*at.type() & values::kKindMask) == values::kKindReal) {
        values::Real x = r.type == values::kTypeReal ? r.real : values::integer_to_real(r.integer);
        for (int i = 0; i < 8; ++i) v[i] = uint8_t(x.bits >> (8 * i));
    } else {
        int32_t x = r.type == values::kTypeReal ? values::real_to_integer(r.real) : r.integer;
        platform::put32(v, uint32_t(x));
    }
}

}  // namespace statements
