// The five-byte real forms of PRINT# and INPUT#, chosen by PRECISION.
//
// With s the sign, E the 11-bit exponent field and f51..f0 the fraction of
// the eight-byte real:
//
//   form 5   bytes 0-3  f51..f20, a 32-bit little-endian number
//            byte 4     s (bit 7), E bit 10 (bit 6), E bits 5..0
//            read back: E bits 9..6 are the complement of bit 10, f19..f0
//            zero; exact for exponent fields 960 to 1087 only
//   form 7   bytes 0-3  s (bit 31), f51..f21 (bits 30..0), little-endian
//            byte 4     X = E - 894, at most 255; E <= 894 is written as
//            five zero bytes, and X = 0 with byte 3 = 0 reads as zero
//
// Form 5 cannot hold zero: by its reading rule five zero bytes are 2^-63.
// Zero is the commonest value a data file holds, so here five zero bytes read
// as zero, and a value below the form's range (zero included) is written as
// them; a value above it is written as the largest the form holds, keeping
// its sign, rather than as a pattern that reads back as some unrelated number.
#pragma once

#include <array>
#include <cstdint>

#include "values/real.hpp"

namespace files {

using FiveBytes = std::array<uint8_t, 5>;

FiveBytes encode_form5(values::Real x);
values::Real decode_form5(const uint8_t* bytes);
FiveBytes encode_form7(values::Real x);
values::Real decode_form7(const uint8_t* bytes);

}  // namespace files
