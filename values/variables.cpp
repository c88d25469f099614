// Variables and arrays: CLEAR's release of arrays and string storage.
#include "values/variables.hpp"

#include "core/workspace.hpp"

namespace values {

void clear_variables() {
    using namespace core;
    for (int d = kFirstArrayBlock + 1; d <= kLastArrayBlock; ++d) g_blocks.block[d] = {0, 0};
    g_blocks.block[kFirstArrayBlock].used = 0;
    for (int d = kStringHeapBlock; d <= kReservedBlock; ++d) {
        uint8_t* h = block_ptr(d);
        h[0] = h[1] = h[2] = 0;
        g_blocks.block[d].used = 3;
    }
}

}  // namespace values
