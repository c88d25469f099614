// Compiled string assignments: a string scalar given a sum of the commonest
// string operands (constants, string scalars and simple elements, CHR$ and
// STR$ of a bracket, LEFT$, MID$ and RIGHT$ of a scalar or an element), and
// the comparison of two such sums, prepared once as a short list of parts
// whose numeric arguments are compiled steps.
//
// A part reads no text and calls nothing, so the value is built in the
// current buffer of the string ring without the nested evaluations of the
// evaluator. Those save the next buffer on the control stack and put it back,
// which leaves the ring as it was; here nothing is saved, and only stale
// bytes below the stack top differ. Whatever a part cannot do exactly as the
// evaluator would (a variable not assigned or of another kind, steps that
// cannot run, a value too long, a stack near its limit) sends the whole
// statement back to its handler before anything is assigned.
#pragma once

#include <cstdint>

namespace values::compiled_strings {

constexpr uint32_t kNotCompiled = 0;
constexpr uint32_t kSeenOnce = 1;

// The parts of the string expression at p, which must end at `:` or the end
// of the line: their index, with `end` set after the expression; kNotCompiled
// when it has other operands, kSeenOnce when it may compile later.
uint32_t compile(const uint8_t* p, const uint8_t*& end);
// The same for a comparison of two string expressions, with `end` after the
// second.
uint32_t compile_comparison(const uint8_t* p, const uint8_t*& end);

// The string scalar whose record is at `ref` assigned the value of the parts
// at `code`, as the assignment's handler would; false, with nothing done,
// when the handler must do the statement.
bool assign(uint32_t code, uint16_t ref);
// The same for the element referred to at `position` of the text (a
// one-dimensional array's, with a subscript an element's parts can have).
bool assign_element(uint32_t code, uint16_t position);
// The end of such a reference at p; null when p holds none.
const uint8_t* element_reference_end(const uint8_t* p);

// The parts of the string expression at p, ending anywhere, for a string
// argument: their index with `end` after them, as compile does.
uint32_t compile_argument(const uint8_t* p, const uint8_t*& end);
// The value of such parts in the current buffer of the ring, as the
// evaluator leaves it there, built with the control stack top the evaluator
// would have at `top`: its length; -1 when the evaluator must build it.
int value(uint32_t code, int top);

// Whether parts are being made: the steps of their numbers then use no
// buffer of the ring.
bool making_parts();

// A comparison's truth (1 or 0), as the evaluator finds it; -1, with
// nothing done, when the evaluator must find it.
int holds(uint32_t code);

}  // namespace values::compiled_strings
