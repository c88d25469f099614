// Checks on what a file brings into the workspace, made before the loaded
// bytes are trusted: a damaged or foreign file is refused with "Bad Program"
// instead of being run.
#pragma once

#include <cstdint>

#include "core/workspace.hpp"

namespace files {

// The program block's chain: a 13 at every line start, lengths of at least
// 4, and the end marker's length byte at `used` (the block's used size).
bool sound_program(const uint8_t* program, uint16_t used);

// The variables block from the first record after the resident ones: every
// record inside `used`, each with its name and type byte, and the list's
// closing zero before `used`.
bool sound_variables(const uint8_t* variables, uint16_t used);

// A block table as a workspace image holds it (bases relative to the program
// block, which is at 0): the fixed blocks present, bases in order, every
// block's used bytes below the next block, free array slots empty, and the
// control-stack top inside its block.
bool sound_block_table(const core::BlockTable& relative, uint16_t stack_top);

}  // namespace files
