// The copy of the workspace that a failed load puts back.
#include "files/workspace_guard.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/execution.hpp"

namespace files {

WorkspaceGuard::WorkspaceGuard()
    : blocks_(core::g_blocks), stack_top_(core::g_stack_top), run_flags_(core::g_run_flags) {
    std::memcpy(keys_, core::g_function_keys, sizeof keys_);
    std::memcpy(line_buffer_, core::line_buffer(), sizeof line_buffer_);
    const core::BlockDescriptor& stack = blocks_.block[core::kControlStackBlock];
    // Bases are paragraph numbers, so base 0x2000 is linear address 0x20000. The copy is one
    // unbroken run, gaps between blocks included.
    first_ = uint32_t(blocks_.block[core::kProgramBlock].base) * 16;
    uint32_t end = uint32_t(stack.base) * 16 + stack.used;
    memory_.assign(platform::g_ram + first_, platform::g_ram + end);
}

WorkspaceGuard::~WorkspaceGuard() {
    if (kept_) return;
    // Goes to the address noted at construction, not through g_blocks, which the load may have
    // replaced by now.
    std::memcpy(platform::g_ram + first_, memory_.data(), memory_.size());
    core::g_blocks = blocks_;
    core::g_stack_top = stack_top_;
    std::memcpy(core::g_function_keys, keys_, sizeof keys_);
    std::memcpy(core::line_buffer(), line_buffer_, sizeof line_buffer_);
    constexpr uint8_t kLineBufferBit = core::kRunLineBufferOverwritten;
    // Just the line-buffer bit returns to its old value; the other run flags keep what they hold
    // now.
    core::g_run_flags =
        uint8_t((core::g_run_flags & ~kLineBufferBit) | (run_flags_ & kLineBufferBit));
}

}  // namespace files
