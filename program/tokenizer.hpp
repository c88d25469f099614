// The tokenizer: typed text into the stored-line format, with keyword
// matching, syntax checking by tokenizer class, variable binding and the
// constant encodings.
//
// Nothing is evaluated here; the tokenizer only checks form. Every variable
// name it meets is bound to its record in the variables block, and a record
// is created for a new name at once, so records made before an error stay.
//
// The text is read from a private copy (at most 255 characters and the 13
// that ends them) and the output is built in a private buffer of at most 255
// bytes, so no input can make the tokenizer read or write outside them.
#pragma once

#include <cstdint>

namespace program {

// Tokenizer mode. Modes 1 and 2 lift the statement-start restrictions (any
// keyword anywhere, star commands anywhere, the commands in numbered lines);
// their callers catch the syntax error themselves. Bit 2 is set by the
// tokenizer while it reads the item list of INPUT#, READ# or PRINT#: there an
// array may be written as its name and an empty pair of brackets (stored with
// a subscript count of 0 and the closing 0x39).
enum TokenizerMode : uint8_t {
    kModeNormal = 0,
    kModeListIf = 1,      // the search text of LIST IF
    kModeTextLoad = 2,    // a line of a program file in text form
    kModeArrayItems = 4,  // bit: whole arrays allowed as items
};
extern uint8_t g_tokenizer_mode;

// Tokenises text (ended by 13) into the line buffer: byte 0 the count of
// line-number digits typed, 1-2 the number (0 when none), 3 the length N (the
// offset of the closing 13), statements from 4, then 13.
// Raises 1 "Too big" (line number or line-number literal out of range, or a
// literal beyond the real range), 4 "Syntax error", 6 "Line too long" (the
// output would pass 255 bytes, or the text has no 13 within 256 characters)
// and 14 "Type mismatch" (a string comparison with no string on the right).
// When an error is raised the line buffer holds the bytes written so far
// (statements from 4 up to g_tokenized_length - 1), which is the pattern a
// LIST IF search in mode 1 uses.
void tokenize_line(const uint8_t* text);

// Where tokenising stopped (offset into the text), for the syntax-error path;
// set on success and when an error is raised.
extern int g_tokenizer_stop;
// Bytes written to the line buffer: N + 1 after success, the bytes written so
// far after an error. Never more than 255.
extern int g_tokenized_length;

// The numeric expression of EVAL: tokenises `length` characters (no 13
// needed; the text ends at the first 13 in them, if any) as one numeric
// expression, blanks allowed around it, and writes 0x38, the expression, 0x39
// and 13 into out. Returns the bytes written. Anything else in the text is a
// syntax error; more than min(capacity, 255) bytes of output is error 6.
// Variables named in the text are bound and created as in a typed line.
int tokenize_numeric_expression(const uint8_t* chars, int length, uint8_t* out, int capacity);

}  // namespace program
