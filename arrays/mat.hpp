// The reserved matrix keywords MATPLUS, MATMINUS, MATMULT, MATINV, MATTRANS
// and MATDET.
//
// The tokenizer accepts them with their operands, so programs that use them
// can be typed, listed, saved and loaded; none of them computes anything.
// Executing one prints "Not yet written - nothing done " on a new line and
// stops with error 0, as every keyword without an action of its own does.
#pragma once

namespace arrays {

void install_mat_keywords();

}  // namespace arrays
