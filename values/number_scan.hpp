// Reading numbers from text: the literal scanner the tokenizer calls on a
// digit or a point, hexadecimal literals after "&", the encoding of a constant
// into program text, and read-number for VAL, INPUT and READ.
//
// The scanner is the same at tokenise time and at run time, so the text "1.2"
// gives the same bits wherever it is read: 12 x 0.1 = 0x3FF3333333333334, which
// is not the nearest real. It builds the value from a 56-bit digit accumulator
// and multiplies by powers of ten from two tables of 17 entries with the
// software multiply, so overflow raises error 1 "Too big" as the text is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/accumulators.hpp"
#include "values/real.hpp"

namespace values {

enum class ScanStatus : uint8_t {
    kNoNumber,          // the text does not start with a digit or a point
    kNumber,            // code and value below are set
    kExponentTooLarge,  // tokenise time only: the exponent reached 1024 (syntax error)
};

// One numeric constant as program text stores it.
struct ScannedNumber {
    ScanStatus status = ScanStatus::kNoNumber;
    uint8_t code = 0;      // kConstByte, kConstWord, kConstLong or kConstReal
    uint32_t integer = 0;  // value of an integer constant (code 1, 2 or 4)
    Real real{};           // value of a real constant (code 7)
    size_t length = 0;     // characters used
};

// Scan a decimal literal at the start of text (length characters; the end of
// the text acts as a character that ends the number). An integer of at most
// 2147483647 without point or exponent gives code 1, 2 or 4 by its size;
// "0." and "0E5" are the integer 0; everything else is a real. Raises error 1
// "Too big" when the value overflows; an underflow gives 0.
ScannedNumber scan_literal(const char* text, size_t length);

// Scan the upper-case hexadecimal digits of a literal (the text after "&"):
// 1 or 2 digits give code 1, 3 or 4 code 2, more code 4. Beyond 8 digits only
// the low 32 bits are kept. No digit gives kNoNumber.
ScannedNumber scan_hex_literal(const char* text, size_t length);

// Write the constant as program text holds it (code byte, then the value
// little-endian) into out, at most 9 bytes; returns the number of bytes.
int encode_constant(const ScannedNumber& number, uint8_t* out);

// A number read at run time.
struct NumberRead {
    ValueType type = kTypeInteger;  // the wanted type
    int32_t integer = 0;
    Real real{};
    size_t length = 0;  // characters used, leading spaces and sign included; 0 for none
};

// read-number: skip spaces, accept one "-", scan a literal and deliver it in
// the wanted type (integer or real); text without a number gives 0. Never
// fails except with error 1 "Too big" for a value beyond the real range. An
// exponent of 1024 or more, a syntax error at tokenise time, is taken at its
// value here: the number overflows ("Too big") or underflows to 0.
NumberRead read_number(const char* text, size_t length, ValueType wanted);

}  // namespace values
