// Compiled expressions: numeric expressions of the program text turned into
// short runs of typed steps the second time they are evaluated, and kept
// until the text changes.
//
// The wanted-type protocol makes every type in an expression a matter of its
// text: an integer operand is delivered as a real exactly when a real is
// wanted, and what is wanted follows from the operators to its left. So an
// expression made of constants, numeric scalars, simple elements of one
// and two dimensions, brackets, the mathematical functions without side effects and
// the arithmetic, comparison and logical operators compiles to steps that
// know their types and read no text; so do LEN and ASC of the string
// operands that compiled string parts build (compiled_strings.hpp), which
// leave the string in the ring's current buffer as their handlers do. Such
// an expression has no other side effect; whenever a step meets what it cannot do
// exactly as the evaluator would (a variable not yet assigned, an element
// beyond the simple case, a control stack near its limit, an error such as
// Too big or Division by zero) the run is abandoned and the evaluator does
// the whole expression from its start, raising any error with the operand
// entries it holds at that moment, which decide whether RESUME can go on.
//
// The steps keep waiting values to themselves, not in operand entries on the
// control stack: only stale bytes below its top, in free space, differ.
//
// FN with a numeric name compiles too, as a step that calls the handler on
// the text. A call has effects, so such steps write every operand entry and
// make every check of the stack the evaluator would, and after the first
// call nothing can send the expression back to the evaluator: they read no
// variable after a call and make no integer of a value; any error after a
// call is raised where it arises, with the evaluator's entries in place.
// While a call is in progress the store moves and forgets no step.
//
// Only the program block is compiled: the line buffer, EXEC copies and EVAL
// texts change without a new text generation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/control_stack.hpp"
#include "platform/memory.hpp"
#include "program/program_store.hpp"
#include "values/accumulators.hpp"
#include "values/operators.hpp"

namespace values {

struct CompiledEntry {
    uint64_t key;         // address of the expression in emulated memory * 2, + 1 when a
                          // real is wanted (text outside that memory never matches)
    uint32_t generation;  // text generation + 1 it was made in
    uint32_t code;        // first step; kNotCompiled, kSeenOnce, or an index of the step store
    uint16_t length;      // text bytes of the expression
    uint16_t margin;      // the control stack top must be above this
};

namespace compiled {
constexpr uint32_t kNotCompiled = 0;
constexpr uint32_t kSeenOnce = 1;
constexpr int kEntryBits = 17;  // a 64 KiB program block, wanted as an integer or a real
extern CompiledEntry g_entries[1 << kEntryBits];

// Runs the steps from this index of the step store: the result in an
// accumulator; 0 when the evaluator must do the expression.
ValueType run(uint32_t code);
// The same for steps that compile_for_statement said have calls: straight
// into the loop that keeps entries.
ValueType run_calls(uint32_t code);

// The steps of a compiled entry when the control stack allows them, with p
// moved past the expression; 0 (p unchanged) when the evaluator must do it.
inline ValueType run_entry(const CompiledEntry& e, const uint8_t*& p) {
    if (core::g_stack_top <= e.margin) return ValueType(0);
    const uint16_t length = e.length;  // an FN called from the steps may reuse the entry
    const ValueType t = run(e.code);
    if (t) p += length;
    return t;
}
// An expression without usable steps in its entry: notes a first sight,
// compiles at the second and runs the result.
ValueType sighted(CompiledEntry& e, const uint8_t*& p, ValueType wanted, uint64_t key);

// Whether expressions are compiled at all (on at start), and lines and
// one-parameter calls prepared. Tests and fuzz targets compare sessions with
// and without; steps made earlier still run until the text changes.
void set_enabled(bool on);
inline bool g_enabled = true;
inline bool enabled() { return g_enabled; }
// Whether an FN called from steps is running: stores of prepared code then
// keep everything where it is.
bool calls_in_progress();
// What the call steps call for FN at p in the text: its value as the steps
// hold it (a real's bits, or an integer's 32 bits, by the result's type).
// Without one installed, the evaluator's FN handler is called.
using CallHandler = uint64_t (*)(const uint8_t* p, ValueType wanted);
void install_call_handler(CallHandler handler);

// Steps for the numeric expression at p of a statement that the statement
// loop runs from compiled lines: a lone operand compiles too, FN when
// `calls` (has_calls tells whether it did). The entry gets its length and
// margin; the result is its code, or kNotCompiled, or kSeenOnce when it may
// compile later.
uint32_t compile_for_statement(const uint8_t* p, ValueType wanted, CompiledEntry& e, bool calls,
                               bool& has_calls);
// The most steps kept before the store starts afresh (0: the usual number),
// for tests of a full store.
void set_store_limit(size_t steps);
}  // namespace compiled

// The expression at p by its compiled steps when it has them; 0 when the
// evaluator must do it.
inline ValueType run_compiled(const uint8_t*& p, ValueType wanted) {
    const uint64_t address = uint64_t(p - platform::g_ram);
    const bool real = wanted == kTypeReal;
    CompiledEntry& e = compiled::g_entries[(address & 0xFFFF) | uint32_t(real) << 16];
    const uint64_t key = address << 1 | real;
    if (e.key == key && e.generation == program::g_text_generation + 1) {
        if (e.code > compiled::kSeenOnce) return compiled::run_entry(e, p);
        if (e.code == compiled::kNotCompiled) return ValueType(0);
    }
    return compiled::sighted(e, p, wanted, key);
}

}  // namespace values
