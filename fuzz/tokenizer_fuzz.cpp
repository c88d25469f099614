// Fuzz target: the tokenizer on arbitrary typed lines, in every mode, and
// EVAL's expression entry on arbitrary strings. Errors are expected; reads
// or writes outside the buffers, or a line longer than 255 bytes, are not.
#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/immediate.hpp"
#include "fuzz/fuzz_host.hpp"
#include "program/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzHost host({});
    fuzz::reset_once(host);
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    uint8_t text[300];
    size_t n = size - 1 > 238 ? 238 : size - 1;
    std::memcpy(text, data + 1, n);
    text[n] = 13;
    program::g_tokenizer_mode = mode;
    try {
        program::tokenize_line(text);
        const uint8_t* line = core::line_buffer();
        if (program::g_tokenized_length > 255 || line[line[3]] != 13) __builtin_trap();
    } catch (const core::BasicError&) {
    }
    program::g_tokenizer_mode = 0;
    uint8_t out[256];
    try {
        int written = program::tokenize_numeric_expression(data + 1, int(size - 1 > 255 ? 255 : size - 1),
                                                           out, sizeof out);
        if (written > 255) __builtin_trap();
    } catch (const core::BasicError&) {
    }
    // The variables block must stay a well-formed list.
    if (core::block_used(core::kVariablesBlock) > 60000) core::reset_interpreter_state();
    return 0;
}
