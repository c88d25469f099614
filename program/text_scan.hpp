// Stepping over tokenised text code by code: constants, literals and
// variable references with all their bytes, everything else one byte.
#pragma once

#include <cstdint>

namespace program {

// Bytes taken by the code at p (its operand bytes included). Subscripts of
// an array reference follow it as ordinary codes.
inline int code_length(const uint8_t* p) {
    switch (p[0]) {
        case 0x01: return 2;
        case 0x02:
        case 0x03: return 3;
        case 0x04: return 5;
        case 0x07: return 9;
        case 0x0C:
        case 0x36: return 2 + p[1];
        case 0x10:
        case 0x11:
        case 0x1C: return 3;
        case 0x20:
        case 0x21:
        case 0x2C: return 4;
        default: return 1;
    }
}

// True for the tokens after which the rest of the line is raw text.
inline bool ends_scan(uint8_t code) { return code == 0x6F || code == 0x70 || code == 0x71; }

// The position of the 13 that ends the line containing position p, found
// by stepping over codes (a constant may hold the byte 13).
inline uint16_t end_of_line(const uint8_t* text, uint16_t p) {
    while (text[p] != 0x0D) {
        if (ends_scan(text[p])) {
            while (text[p] != 0x0D) ++p;
            break;
        }
        p = uint16_t(p + code_length(text + p));
    }
    return p;
}

// The position of the 0x4A or 13 that ends the statement at p.
inline uint16_t end_of_statement(const uint8_t* text, uint16_t p) {
    while (text[p] != 0x4A && text[p] != 0x0D) {
        if (ends_scan(text[p])) return end_of_line(text, p);
        p = uint16_t(p + code_length(text + p));
    }
    return p;
}

}  // namespace program
