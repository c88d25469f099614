// Shared by the file fuzz targets: the fuzz input written as a file in a
// private directory, and a whole interpreter session typing `keys` at the
// prompt, which must come back to the prompt (or end) every time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.hpp"
#include "platform/host_link.hpp"

namespace fuzz {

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
    run_interpreter(host);
}

}  // namespace fuzz
