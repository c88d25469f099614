// The string functions: LEFT$(, MID$(, RIGHT$(, STRING$(, CHR$, ASC, LEN,
// INSTR(, VAL, STR$ and EVAL.
//
// String functions build their result in the buffer the evaluator hands
// them (the current buffer of the ring), working on their first argument in
// place. A numeric argument evaluated after a string one may itself use the
// current buffer (a string comparison, LEN of another string), so the
// string waits on the control stack as an operand entry meanwhile.
//
// Counts and positions use the low 8 bits of their integer value. MID$( with
// position 0 takes the characters from position 1, as INSTR( does.
//
// EVAL tokenises its string as a numeric expression into a buffer of its
// own (so nested EVALs, and the statement that called it, keep their text)
// and sets run-flag bit 4: in an immediate line, the statements after the
// one that used EVAL are not executed.
#pragma once

namespace values {

void install_string_functions();

}  // namespace values
