// A copy of the workspace taken before a load changes it, put back if the
// load fails, so that a damaged, truncated or unsuitable file never leaves
// the program in memory half replaced.
//
// It holds the used part of the workspace (the program block's base up to
// the end of the control stack), the block table, the control-stack top, the
// function-key table, the immediate line buffer (a text load tokenises its
// lines there) and the line-buffer flag of the run flags. The destructor
// restores them unless keep() was called, so an error raised anywhere in a
// load restores the old workspace as it unwinds.
#pragma once

#include <cstdint>
#include <vector>

#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"

namespace files {

class WorkspaceGuard {
  public:
    WorkspaceGuard();
    ~WorkspaceGuard();
    WorkspaceGuard(const WorkspaceGuard&) = delete;
    WorkspaceGuard& operator=(const WorkspaceGuard&) = delete;

    // The load succeeded: the new workspace stays.
    void keep() { kept_ = true; }

  private:
    core::BlockTable blocks_;
    uint16_t stack_top_;
    core::FunctionKey keys_[core::kFunctionKeys];
    uint8_t line_buffer_[256];
    uint8_t run_flags_;
    uint32_t first_;  // linear address of the copy's first byte
    std::vector<uint8_t> memory_;
    bool kept_ = false;
};

}  // namespace files
