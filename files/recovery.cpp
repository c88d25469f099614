// The recovery file: where it lives, writing it, loading it for the
// start-up question.
#include "files/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/workspace.hpp"
#include "editions/edition.hpp"
#include "files/program_io.hpp"
#include "files/workspace_image.hpp"
#include "values/number_format.hpp"

namespace files {
namespace {

constexpr uint8_t kImageKind = 0xFF;

// The DOS layer takes names in code page 437: a host path that is not plain
// ASCII could not be named through it, so such a directory has no recovery.
bool plain_absolute(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (char c : path)
        if (uint8_t(c) >= 0x80 || uint8_t(c) < 32) return false;
    return true;
}

bool program_is_empty() { return core::block_used(core::kProgramBlock) <= 3; }

}  // namespace

std::string recovery_path() {
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        cache = std::string(home) + "/.cache";
    }
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    std::string path = cache + "/tarvik/" + editions::current().program_name + ".recovery";
    return plain_absolute(path) ? path : "";
}

bool write_recovery(const std::string& path) {
    if (path.empty() || program_is_empty()) return true;
    const std::string directory = path.substr(0, path.rfind('/'));
    const std::string cache = directory.substr(0, directory.rfind('/'));
    mkdir(cache.c_str(), 0700);
    mkdir(directory.c_str(), 0700);
    // Something other than a file in its place (a pipe, a device) would be
    // written in place, and could wait for ever: it goes.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        unlink(path.c_str());
    // The replacement file is created under this mask, so it is never
    // readable by others, even before it takes the name.
    const mode_t mask = umask(077);
    bool written = false;
    try {
        save_image(path, false, 0, false, 0);
        written = chmod(path.c_str(), 0600) == 0;
    } catch (const core::BasicError&) {
    }
    umask(mask);
    return written;
}

RecoveryLoad::RecoveryLoad(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return;
    vdu_before_ = screen::g_vdu;
    precision_before_ = values::g_precision;
    read_before_ = statements::g_read_position;
    error_before_ = core::g_error;
    guard_ = std::make_unique<WorkspaceGuard>();
    // A damaged file may report a failed read: nothing of it reaches the screen.
    screen::g_vdu.flags = screen::kVduScreenOff;
    try {
        if (S_ISREG(st.st_mode)) {
            ProgramReader in(path);
            const int first = in.next_byte();
            in.rewind();
            ImageResume resume;
            loaded_ = first == kImageKind &&
                      load_image(in, kImageKind, resume) == ImageLoad::kLoaded &&
                      !program_is_empty();
        }
    } catch (const core::BasicError&) {
        loaded_ = false;
    }
    vdu_loaded_ = screen::g_vdu;
    screen::g_vdu = vdu_before_;
    if (!loaded_) remove_recovery(path);
}

RecoveryLoad::~RecoveryLoad() {
    if (!guard_ || kept_) return;
    values::g_precision = precision_before_;
    statements::g_read_position = read_before_;
    core::g_error = error_before_;
    screen::g_vdu = vdu_before_;
    guard_.reset();  // the workspace, block table, keys and line buffer as they were
}

void RecoveryLoad::keep() {
    if (!loaded_) return;
    kept_ = true;
    guard_->keep();
    screen::g_vdu = vdu_loaded_;
}

void remove_recovery(const std::string& path) {
    if (!path.empty()) unlink(path.c_str());
}

}  // namespace files
