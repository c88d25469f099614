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

// CLEAR (also done by RUN): forgets every value, frees the arrays and empties
// the string heap and the reserved block. Records and key definitions stay.
void clear_variables();

}  // namespace values
