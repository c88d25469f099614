// CALL and USR: machine code at workspace addresses, run on the emulated
// processor (platform/cpu.hpp).
//
// CALL a, v1, v2 ... builds its parameter block in the line buffer:
//
//   +0       offset of the routine (16)
//   +2       paragraph of the routine (16)
//   +4       N, the number of variables listed          <- DS:BP
//   +5+5k    variable k: its type byte AND 0x7F
//   +6+5k    paragraph of its value (16)
//   +8+5k    offset of its value (16)
//
// and enters the routine by a far call with AX, BX, CX, DX, DI, SI the low
// 16 bits of A%, B%, C%, D%, X%, Y% and ES the variables block's paragraph.
//
// USR a enters the routine at a as CALL does, with no parameter block, the
// low 16 bits of a in CX and DX, and DS:0000 the real accumulator: eight
// bytes at kUsrAccumulator, zero on entry, whose contents on return are the
// function's value.
//
// Both run on the stack at the top of the interpreter's data area.
#pragma once

#include <cstdint>

#include "core/workspace.hpp"

namespace statements {

// The real accumulator USR routines see: 1AF0:0000 (offset 0xF00 of the
// interpreter's data area, after the EXEC slots).
constexpr uint16_t kUsrAccumulatorSegment = core::kInterpreterDataSegment + 0xF0;
// The machine-code stack: 1B00:0000 up to SP = 1000h, below the workspace.
constexpr uint16_t kMachineStackSegment = core::kInterpreterDataSegment + 0x100;
constexpr uint16_t kMachineStackTop = 0x1000;

// Installs CALL and USR and sets the processor up (start of the machine).
void install_machine_code();

}  // namespace statements
