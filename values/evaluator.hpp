// The expression evaluator: seven precedence levels computed in one pass
// straight over tokenised text, numeric results in the accumulators under the
// wanted-type protocol, strings in a ring of four buffers.
//
// The text is read through a pointer into the current text block (the
// program block and the line buffer never move). While an operator waits
// for its right operand, the left one sits on the control stack as an
// operand entry, so nesting is limited by the stack ("No space"), never by
// the host.
#pragma once

#include <cstdint>

#include "values/accumulators.hpp"
#include "values/compiled_expressions.hpp"

namespace values {

// One string buffer: a length byte and up to 255 characters.
struct StringValue {
    uint8_t length;
    uint8_t chars[255];
};

// No expression starts at the position (nothing was consumed).
constexpr ValueType kTypeNone = ValueType(0);

// A numeric expression at p (moved past it) with the wanted type; the result
// is in the accumulator of the returned type. kTypeNone when the text does
// not start an expression. evaluate_interpreted does it without looking for
// compiled steps (run_compiled) first.
ValueType evaluate_interpreted(const uint8_t*& p, ValueType wanted);
inline ValueType evaluate(const uint8_t*& p, ValueType wanted) {
    if (const ValueType t = run_compiled(p, wanted)) return t;
    return evaluate_interpreted(p, wanted);
}

// One operand only (the highest level: a bracket, a constant, a variable,
// a function, a unary operator and its operand).
ValueType evaluate_operand(const uint8_t*& p, ValueType wanted);

// A numeric expression converted to a 32-bit integer (reals truncated).
int32_t evaluate_int32(const uint8_t*& p);
// A numeric expression as a real.
Real evaluate_real(const uint8_t*& p);

// evaluate-integer: a line-number reference taken directly, otherwise an
// integer expression; the low 16 bits.
uint16_t evaluate_integer(const uint8_t*& p);
// The same on a text position (offset in the current text block).
int32_t evaluate_integer(uint16_t& position);

// A string expression at p into the current string buffer; false (and p
// unchanged) when the text is not a string expression.
bool evaluate_string(const uint8_t*& p);
StringValue& current_string();
// The bytes a nested string evaluation would save on the control stack now
// (the next buffer of the ring, in an entry).
int nested_save_size();

// Function handlers by token: numeric functions leave their value in an
// accumulator and return its type; string functions fill `out`. Both get the
// position just after their token and move it past their arguments.
using NumericFunction = ValueType (*)(const uint8_t*& p, ValueType wanted);
using StringFunction = void (*)(const uint8_t*& p, StringValue& out);
void install_numeric_function(uint8_t token, NumericFunction f);
NumericFunction numeric_function(uint8_t token);
void install_string_function(uint8_t token, StringFunction f);

// Resets the string ring (start-up, every return to the prompt).
void reset_evaluator();

// Workspace address (paragraph << 16 | offset) to its linear address.
inline uint32_t workspace_linear(uint32_t address) {
    return ((address >> 16) * 16 + (address & 0xFFFF)) & 0xFFFFF;
}

}  // namespace values
