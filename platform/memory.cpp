// The emulated PC's address space.
#include "platform/memory.hpp"

namespace platform {

uint8_t g_ram[kMemorySize + 0x10000];

void reset_memory() { std::memset(g_ram, 0, sizeof g_ram); }

}  // namespace platform
