// The printer device.
#include "platform/printer.hpp"

namespace platform::printer {
namespace {
std::FILE* g_file = nullptr;
}

// Null detaches the printer; a file that is being replaced is neither flushed nor closed here.
void attach(std::FILE* file) { g_file = file; }

void write(uint8_t byte) {
    if (g_file) std::fputc(byte, g_file);
}

void flush() {
    if (g_file) std::fflush(g_file);
}

}  // namespace platform::printer
