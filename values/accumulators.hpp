// The numeric accumulators and the wanted-type protocol.
//
// Numeric results travel through fixed value cells rather than return values:
// every evaluation is asked for a wanted type, leaves its result in the integer
// or the real accumulator and reports which one it used. The wanted type is a
// preference: integer producers honour it (converting exactly to a real when a
// real is wanted), real producers always deliver a real. A consumer that needs
// a particular type converts afterwards with result_as_integer/result_as_real.
// Everything here is on the evaluator's hot path and stays inline.
#pragma once

#include <cstdint>

#include "values/real.hpp"

namespace values {

// Type of a value. The numbers equal the operand-entry tags of the control
// stack and the codes of a 4-byte and an 8-byte constant in program text.
enum ValueType : uint8_t {
    kTypeInteger = 4,
    kTypeReal = 7,
    kTypeString = 0x0C,
};

struct Accumulators {
    int32_t integer = 0;       // integer accumulator
    Real real{};               // real accumulator
    int32_t left_integer = 0;  // left operand while a binary operator is applied
    Real left_real{};
    uint64_t scratch = 0;  // 64-bit products and text being converted
};
inline Accumulators g_acc;

// Deliver an integer result in the wanted type; returns the result type.
inline ValueType deliver_integer(int32_t v, ValueType wanted) {
    if (wanted == kTypeReal) {
        g_acc.real = integer_to_real(v);
        return kTypeReal;
    }
    g_acc.integer = v;
    return kTypeInteger;
}

// Deliver a real result: always a real, whatever was wanted.
inline ValueType deliver_real(Real v) {
    g_acc.real = v;
    return kTypeReal;
}

// The result of type t as an integer (a real is truncated by real-to-integer).
inline int32_t result_as_integer(ValueType t) {
    return t == kTypeReal ? real_to_integer(g_acc.real) : g_acc.integer;
}

// The result of type t as a real (an integer is converted exactly).
inline Real result_as_real(ValueType t) {
    return t == kTypeReal ? g_acc.real : integer_to_real(g_acc.integer);
}

// Numeric constant codes of program text: the code byte, then the value
// little-endian. Codes 1 and 2 are unsigned, code 4 signed, code 7 a real.
enum ConstantCode : uint8_t {
    kConstByte = 1,
    kConstWord = 2,
    kConstLong = 4,
    kConstReal = 7,
};

// Fetch the constant whose code byte is at p into the accumulators: an integer
// constant in the wanted type, a real constant always as a real. Sets *length
// to the bytes used (code included). Returns the result type, or kTypeString
// when p does not hold a numeric constant code (nothing is delivered).
inline ValueType fetch_constant(const uint8_t* p, ValueType wanted, int* length) {
    switch (p[0]) {
        case kConstByte: *length = 2; return deliver_integer(p[1], wanted);
        case kConstWord: *length = 3; return deliver_integer(int32_t(p[1] | (p[2] << 8)), wanted);
        case kConstLong: {
            *length = 5;
            uint32_t v =
                uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
            return deliver_integer(int32_t(v), wanted);
        }
        case kConstReal: {
            *length = 9;
            uint64_t bits = 0;
            for (int i = 8; i >= 1; --i) bits = (bits << 8) | p[i];
            return deliver_real(Real{bits});
        }
        default: *length = 0; return kTypeString;
    }
}

}  // namespace values
