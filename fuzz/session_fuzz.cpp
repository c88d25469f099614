// Fuzz target: whole typed sessions. Lines are typed at the prompt, stored
// or run; the interpreter must come back to the prompt (or end) every time,
// with no sanitizer report.
#include <unistd.h>

#include <cstdlib>

#include "core/immediate.hpp"
#include "fuzz/fuzz_host.hpp"
#include "platform/big_stack.hpp"
#include "platform/ticker.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("COMSPEC", "/nonexistent", 1);
    char directory[] = "/tmp/tarvik-fuzz-XXXXXX";
    if (mkdtemp(directory) && chdir(directory) == 0) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzHost host(fuzz::typed_lines(data, size));
    platform::set_host(&host);
    platform::PollTicker ticker(1);
    platform::run_on_big_stack([] {
        core::StartOptions options;
        options.quiet = true;
        try {
            core::start_interpreter(options);
        } catch (const platform::ExitRequest&) {
        }
    });
    platform::set_host(nullptr);
    return 0;
}
