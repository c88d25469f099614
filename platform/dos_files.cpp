// DOS file services on host files: the handle table, name lookup, the error
// codes DOS would give, replacement files and the free-space query.
#include "platform/dos_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bios_video.hpp"
#include "platform/codepage.hpp"
#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"
#include "platform/printer.hpp"

namespace platform::dos {
namespace {

struct Entry {
    int fd = -1;
    std::string temp_path;   // a replacement's new file ...
    std::string final_path;  // ... and the file it replaces when committed
    bool waits = false;      // a pipe or device, kept non-blocking (await_ready)
};
Entry g_handles[kHandleCount];

// Bytes read ahead from a plain file, so that reading it a byte at a time
// does not ask the host for each: the descriptor's position is past them,
// and the handle's own position is that less the bytes not yet taken. A
// seek gives them back first, and so does any write, on every handle, so
// that a write lands where the handle is and every handle then reads what
// it wrote.
constexpr uint16_t kReadAhead = 4096;
struct ReadAhead {
    uint16_t at = 0, end = 0;
    uint8_t bytes[kReadAhead];
};
ReadAhead g_ahead[kHandleCount];

uint16_t unread(uint16_t handle) { return uint16_t(g_ahead[handle].end - g_ahead[handle].at); }

void give_back(uint16_t handle) {
    ReadAhead& a = g_ahead[handle];
    if (a.end > a.at) lseek(g_handles[handle].fd, -off_t(a.end - a.at), SEEK_CUR);
    a.at = a.end = 0;
}

void give_back_all() {
    for (int h = 0; h < kHandleCount; ++h)
        if (g_handles[h].fd >= 0 && g_ahead[h].end != 0) give_back(uint16_t(h));
}
unsigned g_replacement_serial = 0;
void (*g_wait_hook)() = nullptr;
Faults g_faults;

constexpr int kWaitSliceMs = 100;

bool is_device(uint16_t handle) {
    return handle < kFirstFileHandle;
}

Entry* file_entry(uint16_t handle) {
    if (handle < kFirstFileHandle || handle >= kHandleCount) return nullptr;
    Entry& e = g_handles[handle];
    return e.fd >= 0 ? &e : nullptr;
}

int free_handle() {
    for (int h = kFirstFileHandle; h < kHandleCount; ++h)
        if (g_handles[h].fd < 0) return h;
    return -1;
}

uint8_t ascii_lower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
}

bool same_but_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (ascii_lower(uint8_t(a[i])) != ascii_lower(uint8_t(b[i]))) return false;
    return i == a.size() && b[i] == 0;
}

// The entry of `dir` whose name equals `part` but for case; the smallest
// such name when there are several, so the choice does not depend on the
// order in which the directory lists them. Empty when there is none.
std::string case_match(const std::string& dir, const std::string& part) {
    std::string best;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return best;
    while (dirent* e = readdir(d)) {
        if (same_but_case(part, e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    closedir(d);
    return best;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// errno of a failed open or create, as DOS reports the failure.
uint16_t open_error(int error, const std::string& path) {
    switch (error) {
        case ENOENT: return is_directory(parent_of(path)) ? kFileNotFound : kPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        default: return kAccessDenied;
    }
}

uint16_t create_error(int error, const std::string& path) {
    uint16_t code = open_error(error, path);
    return code == kFileNotFound ? uint16_t(kPathNotFound) : code;
}

// Takes a host descriptor, opened non-blocking, into the table; the
// descriptor is closed when no handle is free. A plain file blocks as usual
// from here on; a pipe or device stays non-blocking, so that its transfers
// can wait in await_ready.
Result adopt(int fd, const std::string& temp = {}, const std::string& final = {}) {
    int h = free_handle();
    if (h < 0) {
        ::close(fd);
        if (!temp.empty()) unlink(temp.c_str());
        return {kTooManyOpenFiles, 0};
    }
    struct stat st;
    const bool waits = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
    if (!waits) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    g_handles[h] = Entry{fd, temp, final, waits};
    g_ahead[h].at = g_ahead[h].end = 0;
    return {kNoError, uint32_t(h)};
}

// A regular file, a device or a pipe may be opened; a directory may not.
bool openable(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
}

// A pipe or device that cannot take or give bytes yet: wait until it can (or
// has failed or ended, which the next transfer finds), running the wait hook
// at once and then every slice.
void await_ready(int fd, short events) {
    for (;;) {
        if (g_wait_hook) g_wait_hook();
        struct pollfd p = {fd, events, 0};
        int n = ::poll(&p, 1, kWaitSliceMs);
        if (n > 0 || (n < 0 && errno != EINTR)) return;
    }
}

// While a file is written, SIGPIPE (the reader of a pipe has gone) and
// SIGXFSZ (the host's file-size limit) are held back, and one that the write
// raised is taken away again: the failure is the write's result, as on DOS,
// and not the end of the process.
class QuietWriteSignals {
  public:
    QuietWriteSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigaddset(&set_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &set_, &before_);
    }
    ~QuietWriteSignals() {
        if (raised_) {
            sigset_t pending;
            sigpending(&pending);
            for (int sig : {SIGPIPE, SIGXFSZ}) {
                if (!sigismember(&pending, sig) || sigismember(&before_, sig)) continue;
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, sig);
                const struct timespec now = {0, 0};
                sigtimedwait(&one, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    QuietWriteSignals(const QuietWriteSignals&) = delete;
    QuietWriteSignals& operator=(const QuietWriteSignals&) = delete;
    void raised() { raised_ = true; }

  private:
    sigset_t set_, before_;
    bool raised_ = false;
};

// Console input: one key, waiting for it.
uint8_t console_key() {
    int key;
    while ((key = keyboard::read_nowait()) < 0) host().pump_keys(true);
    return uint8_t(key);
}

}  // namespace

std::string host_path(const char* name) {
    const bool drive = name[0] != 0 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    // Code page 437 inside, UTF-8 on the host, as for all text that crosses.
    std::string n;
    for (const char* c = drive ? name + 2 : name; *c; ++c) {
        uint8_t b = uint8_t(*c);
        if (b == '\\') {
            n += '/';
        } else if (b < 0x80) {
            n += char(b);
        } else {
            char utf8[4];
            n.append(utf8, size_t(codepage::to_utf8(b, utf8)));
        }
    }
    std::string out;
    size_t i = 0;
    if (!n.empty() && n[0] == '/') {
        out.push_back('/');
        i = 1;
    }
    while (i < n.size()) {
        size_t j = n.find('/', i);
        if (j == std::string::npos) j = n.size();
        std::string part = n.substr(i, j - i);
        if (!part.empty()) {
            std::string joined = out.empty() || out.back() == '/' ? out + part : out + "/" + part;
            if (part != "." && part != ".." && !exists(joined)) {
                std::string match = case_match(out, part);
                if (!match.empty())
                    joined = out.empty() || out.back() == '/' ? out + match : out + "/" + match;
            }
            out = joined;
        }
        if (j < n.size() && (out.empty() || out.back() != '/')) out += '/';
        i = j + 1;
    }
    return out;
}

Result create(const char* name) {
    std::string path = host_path(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return {create_error(errno, path), 0};
    if (!openable(fd)) {
        ::close(fd);
        return {kAccessDenied, 0};
    }
    return adopt(fd);
}

Result open(const char* name, uint8_t access) {
    static constexpr int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access > kReadWrite) return {kInvalidAccess, 0};
    std::string path = host_path(name);
    // Non-blocking, so that a named pipe without a writer does not hang the
    // interpreter here.
    int fd = ::open(path.c_str(), kFlags[access] | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {open_error(errno, path), 0};
    if (!openable(fd)) {
        ::close(fd);
        return {kAccessDenied, 0};
    }
    return adopt(fd);
}

Result create_replacement(const char* name) {
    std::string final_path = host_path(name);
    struct stat old;
    bool replacing = stat(final_path.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode)) return {kAccessDenied, 0};
        // A device or a named pipe takes the bytes itself; a new file renamed
        // over it would put an ordinary file in its place.
        if (!S_ISREG(old.st_mode)) return create(name);
        // DOS refuses to create over a read-only file.
        if (access(final_path.c_str(), W_OK) != 0) return {kAccessDenied, 0};
        // A link is followed, so that the file it names is the one replaced.
        if (char* real = realpath(final_path.c_str(), nullptr)) {
            final_path = real;
            std::free(real);
        }
    }
    if (!replacing && !is_directory(parent_of(final_path))) return {kPathNotFound, 0};
    // The new file goes in the same directory, so that the rename that
    // commits it never crosses file systems.
    size_t slash = final_path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    std::string base = final_path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = dir + "." + base + ".part" + std::to_string(getpid()) + "-" +
                           std::to_string(++g_replacement_serial);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {create_error(errno, temp), 0};
        }
        if (replacing) {
            int ignored = fchmod(fd, old.st_mode & 07777);
            (void)ignored;
        }
        return adopt(fd, temp, final_path);
    }
    return {kAccessDenied, 0};
}

Result close(uint16_t handle) {
    if (is_device(handle)) return {kNoError, 0};
    Entry* e = file_entry(handle);
    if (!e) return {kInvalidHandle, 0};
    Entry entry = *e;
    *e = Entry{};
    g_ahead[handle].at = g_ahead[handle].end = 0;
    bool ok = true;
    if (!entry.temp_path.empty()) ok = fsync(entry.fd) == 0;
    if (::close(entry.fd) != 0 || g_faults.close_fails) ok = false;
    if (entry.temp_path.empty()) return {ok ? kNoError : kAccessDenied, 0};
    if (ok && std::rename(entry.temp_path.c_str(), entry.final_path.c_str()) == 0)
        return {kNoError, 0};
    unlink(entry.temp_path.c_str());
    return {kAccessDenied, 0};
}

void discard(uint16_t handle) {
    Entry* e = file_entry(handle);
    if (!e) return;
    ::close(e->fd);
    if (!e->temp_path.empty()) unlink(e->temp_path.c_str());
    *e = Entry{};
    g_ahead[handle].at = g_ahead[handle].end = 0;
}

Result read(uint16_t handle, uint8_t* buffer, uint16_t count) {
    if (is_device(handle)) {
        if (handle == kConsoleIn) {
            for (uint16_t i = 0; i < count; ++i) buffer[i] = console_key();
            return {kNoError, count};
        }
        if (handle == kAuxiliary) return {kNoError, 0};
        return {kAccessDenied, 0};
    }
    Entry* e = file_entry(handle);
    if (!e) return {kInvalidHandle, 0};
    uint32_t got = 0;
    if (!e->waits) {
        // A plain file, through the bytes read ahead; a large read past them
        // goes straight to the file.
        ReadAhead& a = g_ahead[handle];
        while (got < count) {
            if (a.at == a.end) {
                a.at = a.end = 0;
                if (count - got >= kReadAhead) break;
                const ssize_t n = ::read(e->fd, a.bytes, kReadAhead);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return got ? Result{kNoError, got} : Result{kAccessDenied, 0};
                if (n == 0) return {kNoError, got};
                a.end = uint16_t(n);
            }
            const uint32_t take = count - got < uint32_t(a.end - a.at) ? count - got : uint32_t(a.end - a.at);
            std::memcpy(buffer + got, a.bytes + a.at, take);
            a.at = uint16_t(a.at + take);
            got += take;
        }
    }
    while (got < count) {
        ssize_t n = ::read(e->fd, buffer + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && e->waits && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            await_ready(e->fd, POLLIN);
            continue;
        }
        if (n < 0) return got ? Result{kNoError, got} : Result{kAccessDenied, 0};
        if (n == 0) break;
        got += uint32_t(n);
    }
    return {kNoError, got};
}

Result write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
    if (is_device(handle)) {
        if (handle == kConsoleOut || handle == kErrorOut) {
            for (uint16_t i = 0; i < count; ++i) bios::teletype(buffer[i]);
            return {kNoError, count};
        }
        if (handle == kPrinter) {
            for (uint16_t i = 0; i < count; ++i) printer::write(buffer[i]);
            return {kNoError, count};
        }
        return {kAccessDenied, 0};
    }
    Entry* e = file_entry(handle);
    if (!e) return {kInvalidHandle, 0};
    give_back_all();
    uint32_t wanted = count;
    if (g_faults.write_room >= 0 && g_faults.write_room < wanted)
        wanted = uint32_t(g_faults.write_room);
    QuietWriteSignals quiet;
    uint32_t done = 0;
    while (done < wanted) {
        ssize_t n = ::write(e->fd, buffer + done, wanted - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && e->waits && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            await_ready(e->fd, POLLOUT);
            continue;
        }
        if (n < 0) {
            if (errno == EPIPE || errno == EFBIG) quiet.raised();
            // A full disc (or the host's file-size limit) is a short write,
            // as DOS reports it; anything else is refused.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            if (g_faults.write_room >= 0) g_faults.write_room -= done;
            return done ? Result{kNoError, done} : Result{kAccessDenied, 0};
        }
        done += uint32_t(n);
    }
    if (g_faults.write_room >= 0) g_faults.write_room -= done;
    return {kNoError, done};
}

Result seek(uint16_t handle, int32_t offset, uint8_t origin) {
    if (is_device(handle)) return {kNoError, 0};
    Entry* e = file_entry(handle);
    if (!e) return {kInvalidHandle, 0};
    give_back(handle);
    int64_t from = 0;
    if (origin == kFromCurrent) {
        from = lseek(e->fd, 0, SEEK_CUR);
    } else if (origin == kFromEnd) {
        struct stat st;
        if (fstat(e->fd, &st) != 0) return {kAccessDenied, 0};
        from = st.st_size;
    } else if (origin != kFromStart) {
        return {kInvalidAccess, 0};
    }
    if (from < 0) return {kAccessDenied, 0};
    int64_t target = from + offset;
    if (target < 0 || target > INT32_MAX) return {kInvalidAccess, 0};
    if (lseek(e->fd, off_t(target), SEEK_SET) < 0) return {kAccessDenied, 0};
    return {kNoError, uint32_t(target)};
}

Result input_status(uint16_t handle) {
    if (is_device(handle)) {
        if (handle == kConsoleIn) return {kNoError, keyboard::buffer_empty() ? 0u : 0xFFu};
        return {kNoError, 0};
    }
    Entry* e = file_entry(handle);
    if (!e) return {kInvalidHandle, 0};
    if (unread(handle)) return {kNoError, 0xFF};  // bytes read ahead are there to be read
    struct stat st;
    off_t at = lseek(e->fd, 0, SEEK_CUR);
    if (fstat(e->fd, &st) != 0) return {kAccessDenied, 0};
    // Something that is not a plain file (a pipe, a device) is taken to have
    // input until a read finds its end.
    if (at < 0 || !S_ISREG(st.st_mode)) return {kNoError, 0xFF};
    return {kNoError, at < st.st_size ? 0xFFu : 0u};
}

DiskFree disk_free(uint8_t drive, const char* name) {
    (void)drive;  // every drive letter is the host's file system
    struct statvfs vfs;
    std::string dir = parent_of(host_path(name));
    if (statvfs(dir.c_str(), &vfs) != 0 && statvfs(".", &vfs) != 0) return {0xFFFF, 0, 0, 0};
    constexpr uint32_t kSector = 512;
    uint64_t free_bytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    uint64_t total_bytes = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    // The smallest cluster that lets the count fit the 16-bit field; at the
    // largest cluster the count saturates, which still means gigabytes.
    uint32_t per_cluster = 1;
    while (per_cluster < 128 && free_bytes / (kSector * per_cluster) > 0xFFFF) per_cluster *= 2;
    uint64_t clusters = free_bytes / (kSector * per_cluster);
    uint64_t total = total_bytes / (kSector * per_cluster);
    return {uint16_t(per_cluster), uint16_t(clusters > 0xFFFF ? 0xFFFF : clusters),
            uint16_t(kSector), uint16_t(total > 0xFFFF ? 0xFFFF : total)};
}

void reset() {
    for (int h = kFirstFileHandle; h < kHandleCount; ++h) discard(uint16_t(h));
}

void set_wait_hook(void (*hook)()) { g_wait_hook = hook; }

void set_faults(const Faults& faults) { g_faults = faults; }

}  // namespace platform::dos
