// Procedures and functions: DEF, PROC, FN, LOCAL, ENDPROC and the result
// statement; the LOCAL save areas.
//
// A LOCAL save area sits directly above a PROC or FN frame: save items, the
// newest nearest the top, and one marker byte on top (0x79 over a PROC frame,
// 0x84/0x87/0x8C over an integer/real/string FN frame). A save item:
//
//   +0 type AND 0x3F   +1 offset of the type byte (16)   +3 saved type byte
//   +4 saved value: 4 bytes (integer, string cell) or 8 (real)
#pragma once

#include <cstdint>

#include "core/control_stack.hpp"
#include "values/evaluator.hpp"

namespace statements {

bool is_local_marker(uint8_t tag);
// Saves the variable whose type byte is at type_offset in the LOCAL area over
// the call on top of the stack, then clears it; "No FN/PROC" when no call is
// on top.
void save_local(uint16_t type_offset);
// Puts back every saved variable of the area whose marker is on top of the
// stack, releasing the string chunks used meanwhile; the frame below stays.
void restore_locals();

// The result statement "=" as compiled lines do it: the type its value is
// wanted in for the function on top (its frame, or the marker of its LOCAL
// area), kTypeNone when the statement's handler must see to it; and its end,
// with the value in the accumulator of type t, as the handler ends it
// (`wanted` is what result_wanted said).
inline values::ValueType result_wanted() {
    switch (core::stack_top_tag()) {
        case core::kTagIntFn:
        case core::kTagLocalIntFn: return values::kTypeInteger;
        case core::kTagRealFn:
        case core::kTagLocalRealFn: return values::kTypeReal;
        default: return values::kTypeNone;
    }
}
int finish_result(values::ValueType t, values::ValueType wanted);

void install_procedures();

}  // namespace statements
