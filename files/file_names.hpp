// File names of the program-file statements: the string expression after
// SAVE, LOAD, CHAIN and MERGE and the default extension.
#pragma once

#include <cstdint>
#include <string>

namespace files {

// ".TVK" is appended when none of the fourth-last, third-last and second-last
// characters is a full stop: PROG gives PROG.TVK, PROG.B and A:X.BAS stay.
std::string with_default_extension(std::string name);

// The name at p (a string expression; anything else is error 8 with sub-code
// E), with the default extension when asked for. p moves past it.
std::string file_name_argument(const uint8_t*& p, bool default_extension);

}  // namespace files
