// The per-statement number-formatting flags: cleared before every statement,
// set by PRINT's separators and INPUT's forms, read by the formatters.
#pragma once

#include <cstdint>

namespace values {

struct NumberFlags {
    uint8_t unpadded;      // ';' in PRINT: no field padding, no sign blank
    uint8_t hexadecimal;   // '~' in PRINT: the next number in hexadecimal
    uint8_t prompt_given;  // INPUT printed a prompt of its own
    uint8_t line_mode;     // INPUT LINE
    void clear() { unpadded = hexadecimal = prompt_given = line_mode = 0; }
};
extern NumberFlags g_number_flags;

}  // namespace values
