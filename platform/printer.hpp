// The standard printer device: where printer echo, TRACE P and VDU 1 go.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform::printer {

// Output goes to `file` (not owned); with none, printed bytes are discarded.
void attach(std::FILE* file);
void write(uint8_t byte);
void flush();

}  // namespace platform::printer
