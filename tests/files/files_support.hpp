// Test support for program files and channels: a fresh working directory per
// test, host-file helpers that do not go through the interpreter, typed
// sessions that keep the workspace, and a picture of the workspace to tell
// whether a failed load left it as it was.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/immediate.hpp"
#include "core/workspace.hpp"
#include "tests/support/session.hpp"

namespace files_test {

using Bytes = std::vector<uint8_t>;

inline Bytes read_host_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// What a load must not change when it fails: the block table and the used
// bytes of the program and the variables.
inline bool same_blocks(const core::BlockTable& a, const core::BlockTable& b) {
    for (int d = 1; d <= core::kBlockCount; ++d)
        if (a.block[d].base != b.block[d].base || a.block[d].used != b.block[d].used) return false;
    return a.memory_limit == b.memory_limit && a.memory_top == b.memory_top;
}

struct WorkspacePicture {
    core::BlockTable blocks;
    Bytes program, variables;
    bool operator==(const WorkspacePicture& o) const {
        return same_blocks(blocks, o.blocks) && program == o.program && variables == o.variables;
    }
};

inline WorkspacePicture picture() {
    WorkspacePicture w;
    w.blocks = core::g_blocks;
    const uint8_t* p = core::block_ptr(core::kProgramBlock);
    w.program.assign(p, p + core::block_used(core::kProgramBlock) + 1);
    const uint8_t* v = core::block_ptr(core::kVariablesBlock);
    w.variables.assign(v, v + core::block_used(core::kVariablesBlock));
    return w;
}

// Each test runs in a new empty directory of its own.
class InDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvik-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        test::fresh_interpreter(host_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    // A session that starts from a fresh interpreter.
    std::string fresh(const std::string& typed) {
        host_ = test::ScriptHost{};
        test::fresh_interpreter(host_);
        return more(typed);
    }
    // A session that goes on with the workspace as the last one left it.
    std::string more(const std::string& typed) {
        host_.output.clear();
        host_.type(typed);
        return test::run_session(host_, true);
    }
    // The names in the working directory.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::ScriptHost host_;
    std::filesystem::path dir_, old_;
};

}  // namespace files_test
