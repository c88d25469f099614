// The tokenizer: typed text into the stored-line format, with keyword
// matching, syntax checking by tokenizer class and constant encoding.
#pragma once

#include <cstdint>

namespace program {

// Tokenises text (ended by 13) into the line buffer: byte 0 the count of
// line-number digits typed, then number, length, statements and 13.
// Raises "Too big", "Syntax error", "Line too long" or "Type mismatch".
void tokenize_line(const uint8_t* text);

// Where tokenising stopped (offset into the text), for the syntax-error path.
extern int g_tokenizer_stop;
// Length of the tokenised line (may pass 255; the caller refuses it then).
extern int g_tokenized_length;

}  // namespace program
