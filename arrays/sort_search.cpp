// SORT and SEARCH(: array rows, key comparison, Shell's sort, the searches.
#include "arrays/sort_search.hpp"

#include <algorithm>
#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"
#include "values/variables.hpp"

namespace arrays {
namespace {

using core::raise_error;
using platform::get16;
using values::ValueType;

// Runs SORT and SEARCH( straight from the program text on the bytes of an array. Both turn an
// array reference into a Rows, through which a key element is found by row number. SORT passes one
// or two of these to shell_sort, which compares keys through KeyOrder and swaps whole rows.
// SEARCH( evaluates the value, checks that the array is still there, then scans from the
// referenced row to the last. The parse pointer advances with each operand, so operands must be
// read in text order.
enum Code : uint8_t {
    kCodeClose = 0x39,
    kCodeComma = 0x3C,
    kOptionR = 0x52,
    kOptionS = 0x53,
    kOptionU = 0x55,
    kOptionX = 0x58,
};

// An array reference seen as rows: where row 0 starts, how long a row is,
// which element of a row the reference's other subscripts select, and the
// row its first subscript selects.
struct Rows {
    uint8_t block;
    uint8_t string_store;
    uint8_t kind;           // values::kKindInteger, kKindReal or kKindString
    uint16_t type_offset;   // of the record's type byte, to check it again
    uint16_t data;          // offset of row 0 in the array block
    uint16_t row_size;      // bytes
    uint16_t last_row;      // the first bound
    uint16_t column;        // offset of the key element within a row
    uint16_t row;           // the row the reference names

    // Rows keeps offsets, not pointers: the address is worked out from the block number at each
    // call.
    uint8_t* row_ptr(int r) const { return core::block_ptr(block, uint16_t(data + r * row_size)); }
    uint8_t* key_ptr(int r) const { return row_ptr(r) + column; }
};

// Leaves p just behind the reference. With two subscripts the elements start at 6; if rows are 20
// bytes, an element at offset 58 lies 52 bytes in, which gives row 2 and column 12.
Rows resolve_rows(const uint8_t*& p) {
    values::Location at = values::resolve_reference(p);
    if (at.is_scalar()) raise_error(core::kErrArray);
    const uint8_t* type = at.type();
    const uint8_t* a = core::block_ptr(at.block);
    Rows r;
    r.block = at.block;
    r.string_store = at.string_store;
    r.kind = *type & values::kKindMask;
    r.type_offset = at.type_offset;
    r.data = uint16_t(2 + 2 * a[0]);
    r.row_size = get16(type + 2);
    r.last_row = get16(a + 2);
    uint16_t within = uint16_t(at.offset - r.data);
    r.row = uint16_t(within / r.row_size);
    r.column = uint16_t(within % r.row_size);
    return r;
}

// An evaluation between resolving and using the array (a FN in the value of
// SEARCH() could have run CLEAR): the array must still be the same one.
void check_still_dimensioned(const Rows& r) {
    const uint8_t* type = core::block_ptr(core::kVariablesBlock, r.type_offset);
    if (!(*type & values::kTypeAssigned) || type[1] != r.block) raise_error(core::kErrArray);
}

// ---- Key order

// Real bits as an unsigned key in numeric order, -0 just before +0.
inline uint64_t real_order(const uint8_t* p) {
    // Negative reals have every bit inverted, so a larger magnitude gives a smaller key; the
    // others get the top bit set and land above all negatives. -2 becomes 0x3FFF..., -1 becomes
    // 0x400F..., -0 becomes 0x7FFF... and +0 becomes 0x8000....
    uint64_t bits = platform::get32(p) | uint64_t(platform::get32(p + 4)) << 32;
    return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}

inline int32_t integer_at(const uint8_t* p) { return int32_t(platform::get32(p)); }

struct StringRef {
    const uint8_t* chars;
    int length;
};

inline StringRef string_at(const Rows& r, const uint8_t* cell) {
    int length = cell[1];
    // The offset of an empty string is not followed; the cell itself serves as a valid pointer for
    // comparisons of length 0.
    const uint8_t* chars = length ? core::block_ptr(r.string_store, get16(cell + 2)) : cell;
    return StringRef{chars, length};
}

// The common length is compared first and the lengths break a tie: "AB" against "ABC" is equal
// over two characters, then 2 < 3 gives -1.
inline int compare_strings(StringRef a, StringRef b) {
    int c = std::memcmp(a.chars, b.chars, size_t(std::min(a.length, b.length)));
    if (c != 0) return c;
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

// Compares the keys of rows a and b: negative, 0 or positive.
struct KeyOrder {
    // Only a reference, so the Rows must outlive this object.
    const Rows& key;
    int compare(int a, int b) const {
        const uint8_t* x = key.key_ptr(a);
        const uint8_t* y = key.key_ptr(b);
        switch (key.kind) {
            case values::kKindInteger: {
                int32_t i = integer_at(x), j = integer_at(y);
                return i < j ? -1 : i > j ? 1 : 0;
            }
            case values::kKindReal: {
                uint64_t i = real_order(x), j = real_order(y);
                return i < j ? -1 : i > j ? 1 : 0;
            }
            default: return compare_strings(string_at(key, x), string_at(key, y));
        }
    }
};

// ---- SORT

void exchange_rows(const Rows& r, int a, int b) {
    uint8_t* x = r.row_ptr(a);
    uint8_t* y = r.row_ptr(b);
    // The two ranges must not overlap; the sort meets this because its rows are at least one gap
    // apart.
    std::swap_ranges(x, x + r.row_size, y);
}

// Rows run from 0 to n inclusive. The partner is indexed with the key's row numbers, so the caller
// must have checked that both have the same last row.
void shell_sort(const Rows& key, const Rows* partner, bool descending, bool single_pass) {
    const int n = key.last_row;
    if (n == 0) return;
    const KeyOrder order{key};
    auto out_of_order = [&](int a, int b) {
        int c = order.compare(a, b);
        return descending ? c < 0 : c > 0;
    };
    // A long sort stops at Escape; rows are exchanged whole, so the array is
    // left in some order, never corrupted.
    unsigned exchanges = 0;
    auto exchange = [&](int a, int b) {
        // Tested once in 4096 exchanges and before either array is touched, so a stop here leaves
        // key and partner rows still paired.
        if ((++exchanges & 4095) == 0) core::check_escape_if_pressed();
        exchange_rows(key, a, b);
        if (partner) exchange_rows(*partner, a, b);
    };
    // The first gap is the largest power of two not above n, less 1. For n = 10 the power is 8 and
    // the gaps are 7, 3, 1, since halving with truncation keeps the form; n = 1 would give 0,
    // hence the lower limit of 1.
    int gap = 1;
    if (!single_pass) {
        int power = 1;
        while (power * 2 <= n) power *= 2;
        gap = std::max(1, power - 1);
    }
    for (;;) {
        for (int i = 0; i + gap <= n; ++i) {
            if (!out_of_order(i, i + gap)) continue;
            exchange(i, i + gap);
            // The row that came down to i is carried further back, one gap at a time, until its
            // predecessor is in order or there is none.
            for (int j = i - gap; j >= 0 && out_of_order(j, j + gap); j -= gap) exchange(j, j + gap);
        }
        if (gap == 1) break;
        gap /= 2;
    }
}

// The options are recognised only in the order R, S, each with its comma; anything else is read as
// the key reference. The result is the text offset where the statement ended.
int statement_sort(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    bool descending = false, single_pass = false;
    if (p[0] == kOptionR && p[1] == kCodeComma) {
        descending = true;
        p += 2;
    }
    if (p[0] == kOptionS && p[1] == kCodeComma) {
        single_pass = true;
        p += 2;
    }
    Rows key = resolve_rows(p);
    Rows partner{};
    bool has_partner = false;
    if (*p == kCodeComma) {
        ++p;
        partner = resolve_rows(p);
        // Raised before any row moves, so both arrays stay as they were.
        if (partner.last_row != key.last_row) raise_error(core::kErrMismatchRows);
        has_partner = true;
    }
    shell_sort(key, has_partner ? &partner : nullptr, descending, single_pass);
    return int(p - core::g_text);
}

// ---- SEARCH(

inline uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

struct StringSearch {
    const uint8_t* s;
    int length;
    bool ignore_case;

    bool same(const uint8_t* a, const uint8_t* b, int n) const {
        if (!ignore_case) return std::memcmp(a, b, size_t(n)) == 0;
        for (int i = 0; i < n; ++i)
            if (upper(a[i]) != upper(b[i])) return false;
        return true;
    }
    bool equals(StringRef e) const { return e.length == length && same(e.chars, s, length); }
    // A search string of length 0 matches at the first position, even in an empty element; one
    // longer than the element never enters the loop.
    bool occurs_in(StringRef e) const {
        for (int at = 0; at + length <= e.length; ++at)
            if (same(e.chars + at, s, length)) return true;
        return false;
    }
    // The string order of SORT, with letters folded when ignoring case.
    int compare(StringRef e) const {
        int n = std::min(e.length, length);
        for (int i = 0; i < n; ++i) {
            uint8_t a = ignore_case ? upper(e.chars[i]) : e.chars[i];
            uint8_t b = ignore_case ? upper(s[i]) : s[i];
            if (a != b) return a < b ? -1 : 1;
        }
        // A positive result means the element is greater than the search string, which is where an
        // ordered search stops.
        return e.length < length ? -1 : e.length > length ? 1 : 0;
    }
};

// The ordered form gives up at the first greater element, so it relies on rows that already ascend
// in the order of find.compare. Stopping at row 4 answers -5; running past last row 9 answers -11,
// which stands for insertion at row 10.
int32_t search_strings(const Rows& a, const StringSearch& find, bool substring, bool ordered) {
    for (int row = a.row; row <= a.last_row; ++row) {
        StringRef e = string_at(a, a.key_ptr(row));
        if (ordered) {
            int c = find.compare(e);
            if (c == 0) return row;
            if (c > 0) return -(row + 1);
        } else if (substring ? find.occurs_in(e) : find.equals(e)) {
            return row;
        }
    }
    return ordered ? -(int32_t(a.last_row) + 2) : -1;
}

// The value must already have the byte layout of an element. Comparing bytes means that a real 0
// does not match a stored -0.
int32_t search_numbers(const Rows& a, const uint8_t* value, int size) {
    for (int row = a.row; row <= a.last_row; ++row)
        if (std::memcmp(a.key_ptr(row), value, size_t(size)) == 0) return row;
    return -1;
}

ValueType function_search(const uint8_t*& p, ValueType wanted) {
    Rows a = resolve_rows(p);
    if (*p != kCodeComma) raise_error(core::kErrSyntax);
    ++p;
    int32_t result;
    if (a.kind == values::kKindString) {
        if (!values::evaluate_string(p)) raise_error(core::kErrTypeMismatch);
        const values::StringValue& v = values::current_string();
        uint8_t s[255];
        const int length = v.length;
        std::memcpy(s, v.chars, size_t(length));
        if (*p != kCodeClose) raise_error(core::kErrSyntax);
        ++p;
        bool ignore_case = false, substring = false, ordered = false;
        // The options stand behind the closing bracket, U before S or X, and S and X exclude each
        // other. A comma followed by any other code is left unread for whatever encloses the call.
        if (p[0] == kCodeComma && p[1] == kOptionU) {
            ignore_case = true;
            p += 2;
        }
        if (p[0] == kCodeComma && (p[1] == kOptionS || p[1] == kOptionX)) {
            substring = p[1] == kOptionS;
            ordered = p[1] == kOptionX;
            p += 2;
        }
        check_still_dimensioned(a);
        result = search_strings(a, StringSearch{s, length, ignore_case}, substring, ordered);
    } else {
        const bool real = a.kind == values::kKindReal;
        ValueType t = values::evaluate(p, real ? values::kTypeReal : values::kTypeInteger);
        if (t == values::kTypeNone) raise_error(core::kErrTypeMismatch);
        uint8_t value[8];
        if (real) {
            values::Real r = values::result_as_real(t);
            // Low byte first, the order in which real_order reads elements, so that memcmp
            // compares like with like.
            for (int i = 0; i < 8; ++i) value[i] = uint8_t(r.bits >> (8 * i));
        } else {
            platform::put32(value, uint32_t(values::result_as_integer(t)));
        }
        if (*p != kCodeClose) raise_error(core::kErrSyntax);
        ++p;
        check_still_dimensioned(a);
        result = search_numbers(a, value, real ? 8 : 4);
    }
    return values::deliver_integer(result, wanted);
}

}  // namespace

void install_sort_search() {
    namespace tok = program::tokens;
    core::install_statement(tok::kSort, statement_sort);
    values::install_numeric_function(tok::kSearch, function_search);
}

}  // namespace arrays
