// Variables and arrays: records, references, assignment, DIM and CLEAR.
#pragma once

namespace values {

// CLEAR (also done by RUN): forgets every value, frees the arrays and empties
// the string heap and the reserved block. Records and key definitions stay.
void clear_variables();

}  // namespace values
