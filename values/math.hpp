// The mathematical functions, built on the fixed-fraction operations.
#pragma once

#include "values/real.hpp"

namespace values {

// base ^ exponent, as EXP(exponent * LN(base)).
Real power(Real base, Real exponent);

}  // namespace values
