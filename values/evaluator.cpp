// The expression evaluator. So far it reads integer constants only; the
// operators, variables and functions build on it.
#include "values/evaluator.hpp"

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "platform/memory.hpp"

namespace values {

int32_t evaluate_integer(uint16_t& position) {
    const uint8_t* t = core::g_text + position;
    switch (t[0]) {
        case 0x01: position = uint16_t(position + 2); return t[1];
        case 0x02:
        case 0x03: position = uint16_t(position + 3); return platform::get16(t + 1);
        case 0x04: position = uint16_t(position + 5); return int32_t(platform::get32(t + 1));
        default: core::raise_error(core::kErrSyntax);
    }
}

}  // namespace values
