// The recovery file: where it lives, writing it, loading it for the
// start-up question.
#include "files/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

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

// True when `name` is the recovery file's own name or that name followed by
// "." and a number (the files of other interpreters that ran at the same time).
bool recovery_name(const std::string& name, const std::string& base) {
    if (name.compare(0, base.size(), base) != 0) return false;
    if (name.size() == base.size()) return true;
    if (name[base.size()] != '.' || name.size() == base.size() + 1) return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The names this interpreter has claimed, by the path asked for.
std::map<std::string, std::string> g_claimed;

// Claims a name no other interpreter keeps its program in: `path` itself, or
// `path`.2, .3, ... Created empty, so that two leaving together never pick
// the same one; this interpreter keeps it for its later writes.
std::string claim_name(const std::string& path, bool& created) {
    created = false;
    if (auto known = g_claimed.find(path); known != g_claimed.end()) return known->second;
    for (int n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? path : path + "." + std::to_string(n);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            created = true;
            g_claimed[path] = name;
            return name;
        }
        if (errno != EEXIST) return path;  // the write then reports why
    }
    return path;
}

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
    // Another interpreter may have kept its program meanwhile: each keeps
    // its own, in a name of its own.
    bool created;
    const std::string name = claim_name(path, created);
    bool written = false;
    try {
        save_image(name, false, 0, false, 0);
        written = chmod(name.c_str(), 0600) == 0;
    } catch (const core::BasicError&) {
    }
    if (!written && created) {
        unlink(name.c_str());
        g_claimed.erase(path);
    }
    umask(mask);
    return written;
}

std::string newest_recovery(const std::string& path) {
    if (path.empty()) return "";
    const size_t slash = path.rfind('/');
    const std::string directory = path.substr(0, slash), base = path.substr(slash + 1);
    DIR* dir = opendir(directory.c_str());
    if (!dir) return "";
    std::string newest;
    struct timespec newest_time = {0, 0};
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!recovery_name(name, base)) continue;
        const std::string full = directory + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue;
        const struct timespec t = st.st_mtim;
        if (newest.empty() || t.tv_sec > newest_time.tv_sec ||
            (t.tv_sec == newest_time.tv_sec && t.tv_nsec > newest_time.tv_nsec)) {
            newest = full;
            newest_time = t;
        }
    }
    closedir(dir);
    return newest;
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
