// The editing commands: NEW, AUTO, DELETE and RENUMBER.
//
// AUTO runs its own prompt loop inside its statement: it offers each line
// number, reads the line with the line editor, tokenises and stores it, and
// handles a syntax error itself by offering the same number again with the
// text typed so far. Any other error (Escape, "Too big" at the end of the
// range) leaves the loop for the immediate loop's report, which ends AUTO.
//
// RENUMBER works in place on the program block: the new numbers follow from
// one numbering rule, applied once to check that the whole program can be
// renumbered, then for every line-number reference (rewritten to the new
// number of the line it names, or reported with "Failed at "), then to the
// lines themselves.
#pragma once

#include <cstdint>

namespace program {

void install_editing_statements();

}  // namespace program
