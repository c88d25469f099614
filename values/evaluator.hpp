// The expression evaluator over tokenised text.
#pragma once

#include <cstdint>

namespace values {

// Evaluates a numeric expression at `position` (moved past it) with the
// wanted type integer; a real result is converted.
int32_t evaluate_integer(uint16_t& position);

}  // namespace values
