// Variables and arrays: records, references, assignment, DIM and CLEAR.
//
// A variable record in the variables block (references in tokenised text
// hold the offset of field 1):
//
//   +0  L          record length; the next record starts L bytes on; 0 ends the list
//   +1  n + 1      name length plus 1 (field 1 + this = offset of the type byte)
//   +2  name       n bytes, with its % or $ suffix and a final ( for an array
//   +2+n type      0x80 location known (PROC/FN names), 0x40 assigned/dimensioned,
//                  0x20 array, 0x10 scalar, low nibble kind: 4 integer, 7 real, C string
//   +3+n value     integer 4, real 8, string cell 4, array 3 bytes
//
// A string cell: capacity, length, offset of the chunk (16). An array's
// value: descriptor number of its block, row size (16).
#pragma once

#include <cstdint>

#include "core/workspace.hpp"
#include "platform/memory.hpp"
#include "values/real.hpp"

namespace values {

enum TypeBits : uint8_t {
    kTypeLocationKnown = 0x80,
    kTypeAssigned = 0x40,
    kTypeArray = 0x20,
    kTypeScalar = 0x10,
    kKindMask = 0x0F,
    kKindInteger = 0x04,
    kKindReal = 0x07,
    kKindString = 0x0C,
};

struct VariableRecord {
    uint16_t reference;  // offset of field 1 in the variables block
    uint8_t type;
};

// Looks the name up by its length and bytes; appends a new record (no value)
// when it is not there, growing the variables block if needed.
VariableRecord find_variable(const uint8_t* name, int length);

// The code byte a reference to a record of this type carries.
inline uint8_t reference_code(uint8_t type) {
    uint8_t code = type & 0x3F;
    return (code & kKindMask) == kKindString ? code : uint8_t(code & 0x31);
}

// Where a located variable's value is: block and offset, so that it stays
// valid across block moves; the type byte is in the variables block.
struct Location {
    uint8_t block;         // variables block for scalars, the array block for elements
    uint8_t string_store;  // block of the characters of a string value
    uint16_t offset;       // of the value (or string cell)
    uint16_t type_offset;  // of the type byte in the variables block
    uint8_t* value() const { return core::block_ptr(block, offset); }
    uint8_t* type() const { return core::block_ptr(core::kVariablesBlock, type_offset); }
    bool is_string() const { return (*type() & kKindMask) == kKindString; }
    bool is_scalar() const { return *type() & kTypeScalar; }
};

// The variable reference at p (code, record offset, and for an array
// element its subscripts, which are evaluated): its location; p moves past.
// "Array", "No of subscripts", "Bad subscript".
Location resolve_reference_general(const uint8_t*& p);

namespace detail {
// The type byte of the record a variable reference at q names.
inline const uint8_t* scalar_type(const uint8_t* q) {
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint16_t ref = platform::get16(q + 1);
    return vars + ref + vars[ref];
}

// An integer operand of a subscript read without the evaluator: a small
// constant or an assigned integer scalar.
[[gnu::always_inline]] inline bool integer_leaf(const uint8_t*& q, int32_t& value) {
    switch (q[0]) {
        case 0x01: value = q[1]; q += 2; return true;
        case 0x02: value = int32_t(q[1] | q[2] << 8); q += 3; return true;
        case 0x10: {
            const uint8_t* type = scalar_type(q);
            if ((*type & (kTypeAssigned | kTypeScalar | kKindMask)) !=
                (kTypeAssigned | kTypeScalar | kKindInteger))
                return false;
            value = int32_t(platform::get32(type + 1));
            q += 3;
            return true;
        }
        default: return false;
    }
}

// A subscript of the forms a, a+b and a-b with integer leaves, or a lone
// assigned real scalar, directly followed by its "," or ")": the value the
// evaluator would give, read without it. Anything else (an overflow too,
// which the evaluator reports) is left to the evaluator.
[[gnu::always_inline]] inline bool simple_subscript(const uint8_t*& p, uint16_t& value) {
    const uint8_t* q = p;
    int32_t a;
    if (!integer_leaf(q, a)) {
        if (q[0] != 0x11 || (q[3] != 0x39 && q[3] != 0x3C)) return false;
        const uint8_t* type = scalar_type(q);
        if ((*type & (kTypeAssigned | kTypeScalar | kKindMask)) !=
            (kTypeAssigned | kTypeScalar | kKindReal))
            return false;
        value = uint16_t(real_to_integer(Real{platform::get64(type + 1)}));
        p = q + 3;
        return true;
    }
    if (*q == 0x3B || *q == 0x3D) {  // + or -
        const uint8_t op = *q++;
        int32_t b;
        if (!integer_leaf(q, b)) return false;
        if (op == 0x3B ? __builtin_add_overflow(a, b, &a) : __builtin_sub_overflow(a, b, &a))
            return false;
    }
    if (*q != 0x39 && *q != 0x3C) return false;
    value = uint16_t(a);
    p = q;
    return true;
}

}  // namespace detail

namespace detail {
// The end of a subscript that simple_subscript may take, judged by its codes
// alone, when `ending` follows it: just past that code; null for any other
// text.
inline const uint8_t* simple_subscript_shape(const uint8_t* q, uint8_t ending) {
    auto integer_leaf_shape = [&q]() {
        switch (q[0]) {
            case 0x01: q += 2; return true;
            case 0x02:
            case 0x10: q += 3; return true;
            default: return false;
        }
    };
    if (q[0] == 0x11) return q[3] == ending ? q + 4 : nullptr;  // a lone real scalar
    if (!integer_leaf_shape()) return nullptr;
    if ((*q == 0x3B || *q == 0x3D) && (++q, !integer_leaf_shape())) return nullptr;
    return *q == ending ? q + 1 : nullptr;
}

// An element reference whose subscripts simple_subscript takes, decoded
// once from its text into a word: what the text says, so that the element
// is found without reading the text again. What the records and the array
// hold is read each time, as simple_element reads it, and anything it would
// refuse is refused. Bit 63 is set: a text address, which the word stands
// in for, never has it. Two forms:
//
//   one subscript: integer leaves a, a+b or a-b, or a lone real scalar;
//   two subscripts (kElementTwo): each a lone leaf, a constant or an integer
//   or a real scalar.
//
//   bits 0-15 the array's record; 16-31 the left leaf (the first subscript)
//   and 32-47 the right (the second): a constant, or a scalar's record;
//   then the flags below.
enum ElementCodeBits : uint64_t {
    kElementLeftScalar = 1ull << 48,
    kElementRightScalar = 1ull << 49,
    kElementRight = 1ull << 50,
    kElementMinus = 1ull << 51,
    kElementRealScalar = 1ull << 52,  // the left leaf is a real scalar
    kElementTwo = 1ull << 53,
    kElementRightReal = 1ull << 54,   // the right leaf is a real scalar
    kElementCoded = 1ull << 63,
};

// The word for the element reference at p (code, record offset, subscript
// count), or 0 for any other reference.
inline uint64_t element_code(const uint8_t* p) {
    const uint8_t* q = p + 4;
    uint64_t code = kElementCoded | platform::get16(p + 1);
    // An integer leaf, or given a real_flag a real scalar too, into the
    // field at `shift`.
    auto leaf = [&q, &code](int shift, uint64_t scalar_flag, uint64_t real_flag) {
        switch (q[0]) {
            case 0x01: code |= uint64_t(q[1]) << shift; q += 2; return true;
            case 0x02: code |= uint64_t(q[1] | q[2] << 8) << shift; q += 3; return true;
            case 0x10: code |= uint64_t(platform::get16(q + 1)) << shift | scalar_flag; q += 3; return true;
            case 0x11:
                if (!real_flag) return false;
                code |= uint64_t(platform::get16(q + 1)) << shift | real_flag;
                q += 3;
                return true;
            default: return false;
        }
    };
    if (p[3] == 2) {
        if (!leaf(16, kElementLeftScalar, kElementRealScalar) || *q++ != 0x3C ||
            !leaf(32, kElementRightScalar, kElementRightReal))
            return 0;
        return *q == 0x39 ? code | kElementTwo : 0;
    }
    if (p[3] != 1) return 0;
    if (q[0] == 0x11) return leaf(16, 0, kElementRealScalar) && *q == 0x39 ? code : 0;
    if (!leaf(16, kElementLeftScalar, 0)) return 0;
    if (*q == 0x3B || *q == 0x3D) {
        if (*q++ == 0x3D) code |= kElementMinus;
        code |= kElementRight;
        if (!leaf(32, kElementRightScalar, 0)) return 0;
    }
    return *q == 0x39 ? code : 0;
}

// A leaf of a coded subscript: the constant, or the assigned integer scalar
// whose record is `field` (found as integer_leaf finds it).
[[gnu::always_inline]] inline bool coded_leaf(uint16_t field, bool scalar, const uint8_t* vars, int32_t& value) {
    if (!scalar) {
        value = field;
        return true;
    }
    const uint8_t* type = vars + field + vars[field];
    if ((*type & (kTypeAssigned | kTypeScalar | kKindMask)) != (kTypeAssigned | kTypeScalar | kKindInteger))
        return false;
    value = int32_t(platform::get32(type + 1));
    return true;
}

// A lone real scalar of a coded subscript, found and converted as
// simple_subscript does it.
[[gnu::always_inline]] inline bool coded_real_leaf(uint16_t field, const uint8_t* vars, uint16_t& value) {
    const uint8_t* t = vars + field + vars[field];
    if ((*t & (kTypeAssigned | kTypeScalar | kKindMask)) != (kTypeAssigned | kTypeScalar | kKindReal))
        return false;
    value = uint16_t(real_to_integer(Real{platform::get64(t + 1)}));
    return true;
}

// A lone leaf of a coded subscript: a constant, an integer or a real scalar.
[[gnu::always_inline]] inline bool coded_lone_leaf(uint16_t field, bool scalar, bool real, const uint8_t* vars,
                                                   uint16_t& value) {
    if (real) return coded_real_leaf(field, vars, value);
    int32_t a;
    if (!coded_leaf(field, scalar, vars, a)) return false;
    value = uint16_t(a);
    return true;
}

// The element of two subscripts, as simple_element_2 finds it.
[[gnu::noinline]] inline bool coded_element_2(uint64_t code, const uint8_t* vars, const uint8_t* array,
                                             uint8_t type, uint16_t& offset) {
    uint16_t s, s2;
    if (array[0] != 2 ||
        !coded_lone_leaf(uint16_t(code >> 16), code & kElementLeftScalar, code & kElementRealScalar, vars, s) ||
        s > platform::get16(array + 2))
        return false;
    // The index as the general path forms it, row by row.
    const uint16_t bound = platform::get16(array + 4);
    if (!coded_lone_leaf(uint16_t(code >> 32), code & kElementRightScalar, code & kElementRightReal, vars, s2) ||
        s2 > bound)
        return false;
    const uint16_t index = uint16_t(s * (bound + 1) + s2);
    offset = uint16_t(6 + index * (((type & kKindMask) + 1) & 0xE));
    return true;
}

// simple_element for a coded reference, with the array's type byte found
// here: the array's block, the value's offset in it and the type byte's
// offset, or false for the general path.
[[gnu::always_inline]] inline bool coded_element_place(uint64_t code, const uint8_t* vars, int& block,
                                                       uint16_t& offset, uint16_t& type_offset) {
    const uint16_t ref = uint16_t(code);
    type_offset = uint16_t(ref + vars[ref]);
    const uint8_t type = vars[type_offset];
    const int d = vars[type_offset + 1];
    if ((type & kTypeScalar) || (type & kKindMask) == kKindString || d < core::kFirstArrayBlock ||
        d > core::kLastArrayBlock)
        return false;
    const uint8_t* array = core::block_ptr(d);
    if (code & kElementTwo) {
        if (!coded_element_2(code, vars, array, type, offset)) return false;
        block = d;
        return true;
    }
    if (array[0] != 1) return false;
    const uint16_t left = uint16_t(code >> 16);
    uint16_t s;
    if (code & kElementRealScalar) {
        if (!coded_real_leaf(left, vars, s)) return false;
    } else {
        int32_t a;
        if (!coded_leaf(left, code & kElementLeftScalar, vars, a)) return false;
        if (code & kElementRight) {
            int32_t b;
            if (!coded_leaf(uint16_t(code >> 32), code & kElementRightScalar, vars, b)) return false;
            if ((code & kElementMinus) ? __builtin_sub_overflow(a, b, &a) : __builtin_add_overflow(a, b, &a))
                return false;
        }
        s = uint16_t(a);
    }
    if (s > platform::get16(array + 2)) return false;
    block = d;
    offset = uint16_t(4 + s * ((type & kKindMask) == kKindReal ? 8 : 4));
    return true;
}

// Its location, as simple_element gives it.
[[gnu::always_inline]] inline bool coded_element(uint64_t code, const uint8_t* vars, Location& at) {
    int d;
    uint16_t offset, type_offset;
    if (!coded_element_place(code, vars, d, offset, type_offset)) return false;
    at = Location{uint8_t(d), uint8_t(d + 1), offset, type_offset};
    return true;
}

// Its value bytes; null for the general path.
[[gnu::always_inline]] inline uint8_t* coded_element_value(uint64_t code, const uint8_t* vars) {
    int d;
    uint16_t offset, type_offset;
    return coded_element_place(code, vars, d, offset, type_offset) ? core::block_ptr(d, offset) : nullptr;
}

// An element of a numeric array of one or two dimensions whose reference is
// at p (code, record offset, subscript count) with simple subscripts within
// their bounds: its location, with p moved past the ")". False (p unchanged)
// for anything else, which resolve_reference_general handles.
// The same for two dimensions.
bool simple_element_2(const uint8_t*& p, const uint8_t* vars, uint16_t type_offset, uint8_t type, Location& at);

[[gnu::always_inline]] inline bool simple_element(const uint8_t*& p, const uint8_t* vars, uint16_t type_offset,
                           uint8_t type, Location& at) {
    const int d = vars[type_offset + 1];
    if (p[3] != 1) return p[3] == 2 && simple_element_2(p, vars, type_offset, type, at);
    if ((type & kKindMask) == kKindString || d < core::kFirstArrayBlock || d > core::kLastArrayBlock)
        return false;
    const uint8_t* array = core::block_ptr(d);
    const uint8_t* q = p + 4;
    uint16_t s;
    if (array[0] != 1 || !simple_subscript(q, s) || s > platform::get16(array + 2)) return false;
    p = q + 1;
    const int size = (type & kKindMask) == kKindReal ? 8 : 4;
    at = Location{uint8_t(d), uint8_t(d + 1), uint16_t(4 + s * size), type_offset};
    return true;
}
}  // namespace detail

// Scalars and one-dimensional elements with a simple subscript inline; the
// rest through the general path.
inline Location resolve_reference(const uint8_t*& p) {
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint16_t ref = platform::get16(p + 1);
    const uint16_t type_offset = uint16_t(ref + vars[ref]);
    const uint8_t type = vars[type_offset];
    if (type & kTypeScalar) {
        p += 3;
        return Location{core::kVariablesBlock, core::kStringHeapBlock, uint16_t(type_offset + 1),
                        type_offset};
    }
    Location at;
    if (detail::simple_element(p, vars, type_offset, type, at)) return at;
    return resolve_reference_general(p);
}

// Evaluates the expression at p in the variable's kind and stores it.
void assign_number(const Location& at, const uint8_t*& p);
// Puts the chunk of a scalar string's cell on the string heap's free list
// and leaves the cell without one.
void release_string_chunk(uint8_t* cell);

// Stores a string value, managing its chunk.
void assign_string(const Location& at, const uint8_t* chars, int length);

// The statements LET, DIM, CLEAR, the indirect assignments and VARPTR(.
void install_variable_statements();

// CLEAR (also done by RUN): forgets every value, frees the arrays and empties
// the string heap and the reserved block. Records and key definitions stay.
void clear_variables();

}  // namespace values
