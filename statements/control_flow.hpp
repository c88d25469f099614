// Control flow: GOTO, GOSUB, RETURN, ON, IF/THEN/ELSE/ENDIF, FOR/NEXT,
// REPEAT/UNTIL, WHILE/WEND.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/control_stack.hpp"
#include "core/execution.hpp"
#include "platform/memory.hpp"
#include "values/real.hpp"

namespace statements {

void install_control_flow();

// The FOR frame of the scalar `ref` (its variable code `code`) with its
// limit and step, the loop's body at `body`; returns body.
int push_for_frame(uint8_t code, uint16_t ref, bool real, int32_t limit_i, values::Real limit_r,
                   bool has_step, int32_t step_i, values::Real step_r, uint16_t body);

// NEXT (of the scalar `ref` when named) when the FOR frame on top is one
// that needs no general treatment and the loop goes on: the jump back, as
// continue_at gives it. kNotAtOnce, with nothing changed, for everything
// else (a finished loop, another frame, an overflow).
constexpr int kNotAtOnce = -3;
namespace for_next {
constexpr uint8_t kUpward = 0x3E;
inline values::Real real_at(const uint8_t* p) {
    values::Real r;
    std::memcpy(&r.bits, p, 8);  // little-endian host
    return r;
}
}  // namespace for_next
[[gnu::always_inline]] inline int next_at_once(bool named, uint16_t ref) {
    const uint8_t tag = core::stack_top_tag();
    const uint8_t* const f = core::stack_at(core::g_stack_top);
    uint8_t* const vars = core::block_ptr(core::kVariablesBlock);
    const uint8_t* tail;
    if (tag == core::kTagForInteger) {
        // The compact frame of an integer loop: a step of 1.
        const uint16_t own = platform::get16(f + 2);
        if (named && ref != own) return kNotAtOnce;
        uint8_t* value = vars + own + vars[own] + 1;
        int32_t x;
        if (__builtin_add_overflow(int32_t(platform::get32(value)), 1, &x) ||
            x > int32_t(platform::get32(f + 5)))
            return kNotAtOnce;
        platform::put32(value, uint32_t(x));
        tail = f + 9;
    } else if (tag == core::kTagForGeneral) {
        const uint16_t own = platform::get16(f + 3);
        if (named && ref != own) return kNotAtOnce;
        uint8_t* value = vars + own + vars[own] + 1;
        if (f[1] == 30) {
            // A real loop: step and limit are reals, and the step is added as + adds.
            const values::Real x = values::real_plus_counting(for_next::real_at(value), for_next::real_at(f + 6));
            const int c = values::real_compare(x, for_next::real_at(f + 15));
            tail = f + 23;
            if (tail[0] == for_next::kUpward ? c > 0 : c < 0) return kNotAtOnce;
            std::memcpy(value, &x.bits, 8);  // little-endian host
        } else if (f[1] == 22) {
            // An integer loop with a STEP.
            int32_t x;
            if (__builtin_add_overflow(int32_t(platform::get32(value)), int32_t(platform::get32(f + 6)), &x))
                return kNotAtOnce;
            const int32_t limit = int32_t(platform::get32(f + 11));
            tail = f + 15;
            if (tail[0] == for_next::kUpward ? x > limit : x < limit) return kNotAtOnce;
            platform::put32(value, uint32_t(x));
        } else {
            return kNotAtOnce;
        }
    } else {
        return kNotAtOnce;
    }
    core::g_exec.line = platform::get16(tail + 1);
    core::g_exec.statement_offset = tail[3];
    core::g_exec.statement_counter = tail[4];
    return core::continue_at(platform::get16(tail + 5));
}


}  // namespace statements
