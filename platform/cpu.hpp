// The emulated PC's processor: machine code at workspace addresses runs on an
// x86 real-mode emulator (Debian's libx86emu) over the emulated 1 MiB memory.
//
// Everything the code touches goes through the emulated machine: memory reads
// and writes through rd8/wr8 (masked to 1 MiB, so nothing reaches host
// memory), IN and OUT through the port bus, INT n through the vector table. A
// vector that still points at one of our service entries (INT 10h video, 16h
// keyboard, 1Ah clock, 21h DOS) is answered by the same C++ services the
// interpreter uses; any other vector is followed into machine code, as the
// processor would.
//
// A call runs in slices of kSliceInstructions. Between slices the pending
// interrupts of the devices are delivered (when the code has interrupts
// enabled) and the interpreter's Escape check runs, so a routine that loops
// for ever still stops at Escape. A routine that cannot go on (an instruction
// the processor does not have, HLT with interrupts disabled, a jump into
// memory that holds no code, a division overflow it has no handler for, a
// request to end the program) stops with an outcome instead of hanging.
#pragma once

#include <cstdint>

#include "platform/memory.hpp"

namespace platform::cpu {

constexpr uint32_t kSliceInstructions = 4096;

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
};

enum class Outcome : uint8_t {
    kReturned,        // the routine's far return (or IRET) came back
    kInvalidOpcode,   // an instruction the processor does not have, or another fault
    kHalted,          // HLT with interrupts disabled: nothing can wake it
    kNowhere,         // execution reached memory that holds no code
    kDivideOverflow,  // a division overflow with no handler of the code's own
    kTerminated,      // the code asked DOS to end the program
    kLimit,           // the instruction limit ran out
};

// What the layers above provide. Any of them may throw (Escape, the end of
// the host's input); the throw leaves the call cleanly.
struct Hooks {
    // Between slices: the interpreter's Escape check.
    void (*between_slices)() = nullptr;
    // The next key code for INT 16h and the DOS console input (an extended
    // key as 0 and then its scan code); with wait false -1 when none waits.
    int (*read_key)(bool wait) = nullptr;
    // The key that read_key would give next, left waiting; -1 when none.
    int (*peek_key)() = nullptr;
    // A call that did not come back: reports the outcome (raises the error).
    void (*failed)(Outcome) = nullptr;
};
void set_hooks(const Hooks& hooks);

// The stack machine code runs on: SS and the initial SP.
void set_stack(uint16_t segment, uint16_t top);

// At most this many instructions per call (0: no limit, the default; Escape
// stops a routine that loops). The limit ends a call with kLimit.
void set_instruction_limit(uint64_t instructions);

// Far-calls the routine at `entry` with the registers given (SS:SP the
// stack above, interrupts enabled) until it far-returns. Any outcome but
// kReturned is reported through hooks.failed before it is returned.
Outcome far_call(SegOff entry, const Registers& regs);

// True while machine code runs (an interrupt then goes into it).
bool running();

// The processor of a fresh machine: the service vectors (0 divide overflow,
// 10h, 16h, 1Ah, 20h end of program, 21h) point at our entries, and interrupts whose vectors
// point at machine code are run on the processor. After interrupts::reset().
void reset();

}  // namespace platform::cpu
