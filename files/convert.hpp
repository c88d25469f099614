// Converting a program file between its kinds from the command line, without
// starting the interactive interpreter: any kind of program file in, a
// tokenised or a text program file out.
#pragma once

#include <string>

namespace files {

enum class ConvertTo { kTokenised, kText };

// Loads `in` into a fresh workspace and writes it to `out` as `to`; "-" is
// standard input or output. Returns the exit status (0 done, 1 the file
// could not be converted, 3 `in` not found) after a message on standard
// error, "<program_name>: <name>: <message>", on failure. With `utf8`, text
// program files outside are UTF-8: characters 128-255 of code page 437 are
// written as their UTF-8 forms and read back from them (a byte that is not
// valid UTF-8 is taken as itself); control codes and ASCII pass unchanged.
int convert_program_file(ConvertTo to, const std::string& in, const std::string& out,
                         const char* program_name, bool utf8 = false);

}  // namespace files
