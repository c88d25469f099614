// The emulated display written out as a PNG picture (libpng): the frame of
// platform::display::render, at the adapter's own pixel size, row by row.
#pragma once

#include <string>

namespace host {

// True when the whole file was written.
bool write_screenshot(const std::string& file_name);

}  // namespace host
