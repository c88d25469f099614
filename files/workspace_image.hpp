// Workspace images (SAVE name, COMPLETE) and protected images (SAVE name, P
// n): a snapshot of the whole workspace with the interpreter's state, which
// resumes right after the SAVE that made it.
//
//   workspace image             protected image
//   0      0xFF                 0      0x50
//   1      identification word  1      n XOR the key word (protection.hpp)
//   3      state record         3      state record  } every byte XORed with
//   2047   the blocks           2047   the blocks    } the key stream of n
//
// An image whose first byte is 0x00 has no header: the state record starts at
// offset 0 (its first byte is the low byte of descriptor 0's base, always 0).
// The blocks are the workspace from the program block's base up to the
// control-stack block's base, block after block, then the control stack's
// used bytes.
//
// The state record (2044 bytes, all fields little-endian):
//
//   0     240  the block table: descriptors 0..58 (base, used), then the
//              memory limit and top as saved. Descriptor 0 is the state
//              record itself: base 0, used 2044. Every other non-zero base is
//              relative to the program block (whose base is thus 0)
//   240   2    layout mark: this layout of the rest of the record
//   242   1    edition that saved it: 1 the interpreter, 2 the early edition
//   243   1    1 when saved by a running program, 0 from an immediate line
//   244   2    text pointer: the position just after the SAVE statement
//   246   2    current line (offset of its 13 in the program block)
//   248   1    statement offset      249  1  statement counter
//   250   2    control-stack top (the expression stack's pointer)
//   252   2    TRACE limit           254  1  run flags (the TRACE bits)
//   255   1    PRECISION             256  3  DATA read position (line, offset)
//   259   63   error state: ERR (1), ERL (2), REPORT text (50), 1 when the
//              error was recorded in the program (1), its line (2), statement
//              counter (1) and offset (1), text position (2), ON ERROR depth
//              (2), in-handler flag (1)
//   322   112  function keys 0..27: capacity, length, offset (2)
//   434   16   VDU state: flags, window left, top, right, bottom, attribute,
//              WIDTH, COUNT, paged, paged line count, VDU 5 (11 used)
//   450   64   graphics state (reserved, zero)
//   514   1024 string buffers (reserved, zero: between statements they hold
//              no value that outlives the statement)
//   1538  256  the immediate line buffer
//   1794  250  reserved, zero
//
// Loading reads the record into a scratch copy first. Descriptor 0's used
// size (the record's size) and the layout mark must be this interpreter's,
// else the image is of another layout: "Incompatible program - executing cold
// start". A record whose descriptor 0 has a non-zero base is no image at all,
// and a block table that does not describe a workspace is refused with "Bad
// Program" (soundness.hpp); an image whose control stack would end above the
// memory limit gives "Program too big". All of these leave the workspace
// untouched. The image is relocated to the current program block's base.
//
// The two editions save the same layout and each reads the other's images:
// the record carries the edition, and an image of the interpreter loaded by
// the early edition has paged mode and the screen-disabled switch, which that
// edition lacks, turned off.
#pragma once

#include <cstdint>
#include <string>

#include "files/program_io.hpp"

namespace files {

constexpr uint16_t kStateRecordSize = 2044;

// Where an image resumes: from the program (with its execution point) or
// from an immediate line.
struct ImageResume {
    bool from_program = false;
    uint16_t text_pointer = 0;
    uint16_t line = 0;
    uint8_t statement_offset = 0;
    uint8_t statement_counter = 0;
    uint16_t trace_limit = 0;
    uint8_t trace_flags = 0;
};

// Writes the image (protected with `number` when `protect`); `resume` says
// whether a running program saves it and where it goes on.
void save_image(const std::string& name, bool protect, uint16_t number, bool from_program,
                uint16_t text_pointer);

enum class ImageLoad {
    kLoaded,        // the workspace and state are the image's; see `resume`
    kIncompatible,  // nothing changed; the caller reports it and starts cold
};

// Loads the image whose first byte is `kind` (0x00, 0xFF or 0x50) from the
// start of `in`. On an error the workspace is as it was.
ImageLoad load_image(ProgramReader& in, uint8_t kind, ImageResume& resume);

}  // namespace files
