// Compiled lines: program lines whose statements are all, or from the start,
// of the commonest kinds, run by the statement loop as a list of prepared
// statements with compiled expressions, line after line, without the
// dispatch, the handlers or the evaluator. The kinds: a numeric scalar or a
// simple element of an array of one or two dimensions assigned a numeric
// expression, a string scalar or a simple element of a one-dimensional
// string array assigned a sum of the commonest string operands, IF e THEN n
// and IF e THEN and statements (no ELSE) with e numeric or a comparison of
// two such sums, GOTO n, GOSUB n, RETURN, FOR, NEXT, REPEAT, UNTIL e, and
// "=" e in a numeric function. A sum of two
// leaves, a comparison of two leaves, a lone leaf, a mathematical function
// of a leaf and a power of two leaves need no steps at all. Any other
// statement is run by its handler from the list, and the list goes on when
// the handler ends where the statement does. NEXT, UNTIL and RETURN that go
// on inside a line go on in its list.
//
// Every statement leaves the execution point, the statement counter, the
// saved position and the PRINT flags as the loop and its handler would, so
// an error raised on the way sees what it would see. Whatever the list does
// not do exactly as the loop would goes back to the loop: an expression
// whose steps cannot run (the evaluator then does the statement), a key
// waiting, trace, the line buffer overwritten, a line without a list. A line
// gets its list the second time it starts or a loop goes back into it (a
// FOR, REPEAT or WHILE with its body on its line), and keeps it until the
// text changes.
#pragma once

#include <cstdint>

#include "core/execution.hpp"

namespace core::lines {

// run_line's results besides a handler's: the loop runs the statement at the
// execution point itself; the line has no list.
constexpr int kRunHere = -3;
constexpr int kNoList = -4;

// Runs the list of the line that starts at g_exec.line, the execution point
// at its first statement; a handler's result (a position after the last
// statement done, or kJumped) for the loop to go on from, or kRunHere; the
// list of a line seen for the first time is not made yet: kNoList. With
// `inside`, the execution point is at a later statement of the line, where
// a loop in it went back to, and the list runs from there (kRunHere when it
// has none, or none that goes that far); a line is seen each time too. A
// `list` that list_now gave for the line is run without looking for it.
int run_line(bool inside = false, uint32_t list = 0);

// The statement loop's test at the start of a line: its list run, or kNoList.
inline int try_line() { return run_line(); }

// The index of the list that the line at `line` has already, or 0 (nothing
// is counted or made): it stays the line's for as long as the text
// generation lasts.
uint32_t list_now(uint16_t line);
// Runs the list with that index as try_line runs it, the execution point at
// the first statement of its line.
inline int run_list(uint32_t list) { return run_line(false, list); }

// The statement loop's test when a statement has gone back inside a line
// (NEXT, UNTIL, WEND, RETURN to a FOR, REPEAT, WHILE or GOSUB in the middle
// of one): the list run from there, or kRunHere.
inline int try_inside_line() {
    if ((g_run_flags.load(std::memory_order_relaxed) & (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten)) ||
        (g_exec.statement_counter & 0x7F) == 0x7F)
        return kRunHere;
    return run_line(true);
}

}  // namespace core::lines
