// The emulated text screen written out as rows of characters.
#pragma once

#include <string>

namespace host {

// The screen as UTF-8 text, one row a line, trailing blanks removed.
std::string screen_text();
bool write_screen_text(const std::string& file_name);

}  // namespace host
