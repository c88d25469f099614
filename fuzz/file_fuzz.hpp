// Shared by the file fuzz targets: the fuzz input written as a file in a
// private directory, and a whole interpreter session typing `keys` at the
// prompt, which must come back to the prompt (or end) every time.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/immediate.hpp"
#include "fuzz/fuzz_host.hpp"
#include "platform/big_stack.hpp"
#include "platform/host_link.hpp"
#include "platform/ticker.hpp"

namespace fuzz {

// A private working directory, made once; star commands cannot reach a shell.
inline void enter_private_directory() {
    setenv("COMSPEC", "/nonexistent", 1);
    char directory[] = "/tmp/tarvik-fuzz-XXXXXX";
    if (mkdtemp(directory) && chdir(directory) == 0) return;
    __builtin_trap();
}

inline void write_file(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) __builtin_trap();
    if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
    std::fclose(f);
}

inline std::vector<uint8_t> keys_of(const std::string& text) {
    std::vector<uint8_t> keys;
    for (char c : text) keys.push_back(c == '\n' ? 13 : uint8_t(c));
    return keys;
}

inline void run_session(const std::string& typed, int poll_budget = 30) {
    FuzzHost host(keys_of(typed), poll_budget);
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
}

}  // namespace fuzz
