// Running a piece of the interpreter on a thread with a large stack.
//
// The interpreter recurses in the host for every nested function call and
// evaluation; the control stack (64 KiB at most) bounds that depth, and this
// stack is sized so that "No space" always comes first, even in builds whose
// frames are larger (sanitizers).
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

constexpr size_t kInterpreterStackBytes = size_t(1) << 30;

// Runs `body` on a thread with kInterpreterStackBytes of stack and waits for
// it; exceptions thrown by `body` are passed on to the caller.
void run_on_big_stack(const std::function<void()>& body);

}  // namespace platform
