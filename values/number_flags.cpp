// The per-statement number-formatting flags.
#include "values/number_flags.hpp"

namespace values {

NumberFlags g_number_flags;

}  // namespace values
