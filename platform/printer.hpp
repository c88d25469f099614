// The standard printer device: where printer echo, TRACE P and VDU 1 go.
// What is printed reaches the file at each line end (and at flush()), so a
// reader watching it sees each line as it is printed.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform::printer {

// Output goes to `file` (not owned); with none, printed bytes are discarded.
void attach(std::FILE* file);
void write(uint8_t byte);
void flush();
// The errno of the first write to the file that failed, 0 while none has.
int failure();

}  // namespace platform::printer
