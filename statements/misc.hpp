// TIME and DATE (statements and functions) and EXEC.
//
// The clock is the DOS clock of platform/clock.hpp: setting TIME or DATE moves
// the interpreter's clock only, never the host's.
//
// EXEC of a statement line runs a copy of the tokenised text. The copies live
// in a ring of slots in the interpreter's data area, each laid out as a small
// program, so the statement loop runs them like any other text:
//
//   +0      13, line number (of the tokenised text: 0), length N + 2
//   +4      the statements, N - 4 bytes
//   +N      0x4A, 0xE1 (TO: the return marker), 13
//   +N+3    line number, 5, 0xE1, 13     a second line holding only the
//                                        marker, for statements that end the
//                                        line early (IF, REM, DATA)
//   +N+8    0xFF, 0xFF, 0                the end marker
//
// The first line's length must fit its byte, so tokenised text of more than
// 253 bytes gives "Line too long". Where to go back to is kept beside each
// slot, not in the text, so nothing a program pokes there can send execution
// outside the copy's slot or its return point. A jump out of the copy leaves
// it for good; the slot is used again later in the ring. Coming back into a
// copy whose slot later EXECs have since reused (nesting deeper than the
// ring) is refused with "Interpreter error X" rather than run on in
// someone else's text.
#pragma once

#include <cstdint>

#include "core/workspace.hpp"

namespace statements {

constexpr int kExecSlots = 8;
constexpr uint16_t kExecSlotParagraphs = 18;  // a copy takes at most 264 bytes
// Offset 0x400 of the interpreter's data area (after the line and input buffers).
constexpr uint16_t kExecFirstSegment = core::kInterpreterDataSegment + 0x40;

// TIME, DATE, EXEC and the return marker; sets the interpreter's clock back
// to the host's and forgets every EXEC copy (start of the machine).
void install_misc();

}  // namespace statements
