// The mathematical functions. The power operator waits for EXP and LN with
// their own algorithms; until they exist it reports that it is not written.
#include "values/math.hpp"

#include "core/execution.hpp"

namespace values {

Real power(Real, Real) {
    core::no_action(0);
}

}  // namespace values
