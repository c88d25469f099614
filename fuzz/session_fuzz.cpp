// Fuzz target: whole typed sessions. Lines are typed at the prompt, stored
// or run; the interpreter must come back to the prompt (or end) every time,
// with no sanitizer report.

#include "fuzz/fuzz_host.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzHost host(fuzz::typed_lines(data, size));
    fuzz::run_interpreter(host);
    return 0;
}
