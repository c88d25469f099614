// Program files: SAVE, LOAD, CHAIN and MERGE, and the tokenised and text
// kinds of program file (workspace images are workspace_image.hpp).
//
// Tokenised program file (all fields little-endian):
//
//   0   0x80
//   1   identification word (protection.hpp; never compared on loading)
//   3   P: the program block's used size
//   5   V: the variables block's used size minus 278
//   7   the program block from offset 0 (the lone 13, the lines, the end
//       marker's 13 0xFF 0xFF; not its length byte)
//   7+P the variables block from offset 278 (the records after the resident
//       ones, and the zero that ends them)
//
// The older variant 0x79, P, V (5 bytes) is read, never written.
//
// Text program file: every line as LIST shows it (with @%'s three low bytes
// 10, 0, 0), each ended by 13 10, then one 0x1A. On reading, 13, 10 or both
// end a line, a line the tokenizer rejects is kept as REM, "*" and its text,
// and the end of the file ends the program as a 0x1A would (files written by
// other editors have none).
//
// Loading is all or nothing: the workspace is copied first and put back when
// the load fails (workspace_guard.hpp), so a damaged file leaves the program
// in memory as it was. Saving writes a new file beside the old one and puts it
// in its place only once it is complete (program_io.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "files/workspace_image.hpp"

namespace files {

// The kinds of program file, by first byte.
enum class FileKind {
    kTokenised,  // 0x80, 0x79
    kText,       // anything else
    kImage,      // 0xFF, 0x00, 0x50
};

struct Loaded {
    FileKind kind = FileKind::kText;
    bool incompatible = false;  // an image of another layout: nothing changed
    ImageResume resume;         // for an image
};

// Loads the file into the workspace (LOAD's and CHAIN's load). `common`
// keeps the variables when the file is text.
Loaded load_program_file(const std::string& name, bool common);

// Whether CHAIN of the name would find a file (the command line asks before
// it chains its program under --quit).
bool program_file_exists(const std::string& name);

// The tokenised file and the text file of the program in memory.
void save_tokenised(const std::string& name);
void save_text(const std::string& name);

// SAVE, LOAD, CHAIN and MERGE.
void install_program_file_statements();

}  // namespace files
