// ON ERROR and RESUME: the handler frame, the trap that walks and cuts the
// control stack, ON ERROR OFF, every RESUME form, and the scope rule.
#pragma once

#include <cstdint>

#include "core/control_stack.hpp"
#include "core/errors.hpp"

namespace core {

// True when the error goes to the handler rather than to the report.
bool error_is_trapped(const BasicError& e);

// The trap: unwinds the control stack to the active ON ERROR frame
// (restoring LOCAL values on the way) and returns the text position of the
// handler's statements, with the execution point set to the frame's.
int trap_error();

// RETURN, NEXT, UNTIL, ENDPROC and the result statement call this first: an
// ON ERROR frame on top is popped and the previous handler applies again.
void leave_handler_scope_slow();
inline void leave_handler_scope() {
    if (stack_top_tag() == kTagOnError) leave_handler_scope_slow();
}

// ON ERROR [OFF] (the ON statement hands over when ERROR follows) and RESUME.
int statement_on_error(uint16_t position);
void install_on_error();

}  // namespace core
