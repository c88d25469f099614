// The edition the running program was built as.
#include "editions/edition.hpp"

namespace editions {
namespace {
const Edition* g_current = &kInterpreter;
}

const Edition& current() { return *g_current; }
void select(const Edition& edition) { g_current = &edition; }

}  // namespace editions
