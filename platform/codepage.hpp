// Code page 437 inside, UTF-8 outside: the conversions every host uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::codepage {

// Unicode code point of the code-page character c as the screen shows it
// (control codes 1-31 and 127 are their glyphs; 0 is a blank).
uint32_t to_unicode(uint8_t c);
// Appends the UTF-8 bytes of code-page character c to out; returns the count (1-3).
int to_utf8(uint8_t c, char* out);
// Code-page character for a Unicode code point, or -1 when it has none.
int from_unicode(uint32_t code_point);

// Incremental UTF-8 decoder. feed() takes one byte and writes the code-page
// keys it completes into keys (at most 4), returning how many. A byte that
// cannot be part of valid UTF-8 is taken as the key code itself, and so are
// the bytes of a sequence that breaks off or names a character the code page
// lacks.
class Utf8Decoder {
public:
    int feed(uint8_t byte, uint8_t keys[4]);
    // Keys of a sequence left unfinished at the end of input.
    int flush(uint8_t keys[4]);

private:
    uint8_t bytes_[4] = {};
    int have_ = 0;
    int need_ = 0;
};

}  // namespace platform::codepage
