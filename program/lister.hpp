// The detokenizer and LIST: list_line prints one stored line as text,
// print_token one keyword with its blanks; LIST walks a range of lines and
// LIST IF searches them for a tokenised fragment.
//
// A listed line is the line number right-aligned in five columns, the
// indentation (one blank per level of the counter below), then every code of
// the line turned back into text: keywords by their first spelling in the
// keyword table, variables by the names in their records, constants from
// their stored values. The spacing rules are chosen so that a listed line
// typed back in gives the same tokenised bytes.
//
// The indentation counter is 1 at the start of a listing; REPEAT, DEF, FOR,
// WHILE and a THEN that ends its line raise it for the lines that follow;
// NEXT, UNTIL, WEND, ENDIF and ENDPROC lower it (never below 1). Lines that
// begin with one of the closing keywords are printed one level out.
#pragma once

#include <cstdint>

namespace program {

// The indentation counter (8 bits), shared with the text form of SAVE.
extern uint8_t g_indentation;

// Prints the stored line at `offset` in the program block (the offset of the
// 13 before it) and a new line, through the print entry. Never reads beyond
// the line's stored length or the program's used size.
void list_line(uint16_t offset);

// Prints keyword `token` and the blank after it, updating the indentation
// counter. `next` is the code that follows the token in the line (13 at its
// end), `previous` the code before it (0 at the start of a line).
void print_token(uint8_t token, uint8_t next, uint8_t previous);

// LIST, with its ranges and LIST IF.
void install_listing_statements();

}  // namespace program
