// Variables and arrays: find_variable, CLEAR.
#include "values/variables.hpp"

#include <cstring>

#include "core/workspace.hpp"

namespace values {

using namespace core;

VariableRecord find_variable(const uint8_t* name, int length) {
    const uint8_t* v = block_ptr(kVariablesBlock);
    uint16_t at = 0;
    while (v[at] != 0) {
        if (v[at + 1] == length + 1 && std::memcmp(v + at + 2, name, size_t(length)) == 0)
            return VariableRecord{uint16_t(at + 1), v[at + 2 + length]};
        at = uint16_t(at + v[at]);
    }
    if (uint32_t(at + 1 + length + 1) / 16 + 2 + block_base(kVariablesBlock) >=
        block_base(kFirstArrayBlock))
        grow_block(kVariablesBlock, 16);
    uint8_t last = name[length - 1];
    uint8_t type, size;
    if (last == '$') {
        type = 0x1C, size = 4;
    } else if (last == '%') {
        type = 0x14, size = 4;
    } else if (last == '(') {
        uint8_t before = length >= 2 ? name[length - 2] : 0;
        type = before == '$' ? 0x2C : before == '%' ? 0x24 : 0x27;
        size = 3;
    } else {
        type = 0x17, size = 8;
    }
    uint8_t* r = block_ptr(kVariablesBlock, at);
    r[1] = uint8_t(length + 1);
    std::memcpy(r + 2, name, size_t(length));
    r[2 + length] = type;
    std::memset(r + 3 + length, 0, size_t(size) + 1);
    r[0] = uint8_t(3 + length + size);
    g_blocks.block[kVariablesBlock].used = uint16_t(at + r[0] + 1);
    return VariableRecord{uint16_t(at + 1), type};
}

void clear_variables() {
    for (int d = kFirstArrayBlock + 1; d <= kLastArrayBlock; ++d) g_blocks.block[d] = {0, 0};
    g_blocks.block[kFirstArrayBlock].used = 0;
    for (int d = kStringHeapBlock; d <= kReservedBlock; ++d) {
        uint8_t* h = block_ptr(d);
        h[0] = h[1] = h[2] = 0;
        g_blocks.block[d].used = 3;
    }
}

}  // namespace values
