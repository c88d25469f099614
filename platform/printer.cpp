// The printer device: bytes written through to the printer file at each
// line end, at VDU 3 and at the hosts' regular flushes.
#include "platform/printer.hpp"

#include <cerrno>

namespace platform::printer {
namespace {
std::FILE* g_file = nullptr;
int g_failure = 0;
constexpr uint8_t kLineFeed = 10;

void note_failure() {
    if (!g_failure) g_failure = errno ? errno : EIO;
}
}  // namespace

void attach(std::FILE* file) {
    g_file = file;
    g_failure = 0;
}

void write(uint8_t byte) {
    if (!g_file) return;
    if (std::fputc(byte, g_file) == EOF) note_failure();
    if (byte == kLineFeed) flush();
}

void flush() {
    if (g_file && std::fflush(g_file) != 0) note_failure();
}

int failure() { return g_failure; }

}  // namespace platform::printer
