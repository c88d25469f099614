// Program-file conversion for the command line: load into a fresh
// workspace, save as the other kind, with standard input and output
// passed through temporary files.
#include "files/convert.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.hpp"
#include "core/immediate.hpp"
#include "files/program_files.hpp"
#include "platform/big_stack.hpp"
#include "platform/codepage.hpp"

namespace files {
namespace {

// A temporary file that is removed again, for "-".
struct TemporaryFile {
    std::string path;
    int fd = -1;
    // Both outcomes leave the object usable: after a failed mkstemp, fd stays -1 and path stays
    // empty, and the destructor skips whatever was never made.
    TemporaryFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tarvik-convert-XXXXXX";
        // mkstemp overwrites the six X's in place, so pattern holds the real file name only after
        // this call.
        fd = mkstemp(pattern.data());
        if (fd >= 0) path = pattern;
    }
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) unlink(path.c_str());
    }
};

bool copy(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) return false;
        // A write may take fewer bytes than asked: with n = 65536 and w = 4096, the next pass
        // sends the remaining 61440 from offset 4096.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w <= 0) return false;
            done += w;
        }
    }
}

std::string read_all(const std::string& path, bool& ok) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0;
    if (!ok) return bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            // Zero is end of file and negative is a failure, so an empty file gives ok = true with
            // empty bytes.
            ok = n == 0;
            break;
        }
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return bytes;
}

// Writes `bytes` from the start of a file (or to a pipe, as it stands).
bool write_all(int fd, const std::string& bytes) {
    // On a pipe lseek fails and the truncation is skipped. On a file the truncation matters
    // because the descriptor may already hold longer text: ten old bytes replaced by nine would
    // otherwise keep the tenth.
    if (::lseek(fd, 0, SEEK_SET) == 0 && ::ftruncate(fd, 0) != 0) return false;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// A text program file starts with a line number or a blank (tokenised files
// and images start with their own markers, and pass unchanged).
bool looks_like_text(const std::string& bytes) {
    // The loader's binary kinds begin with 0x80, 0x79, 0xFF, 0x00 or 0x50, none of which is a
    // blank or a digit.
    return !bytes.empty() && (bytes[0] == ' ' || (bytes[0] >= '0' && bytes[0] <= '9'));
}

std::string utf8_to_codepage(const std::string& in) {
    std::string out;
    platform::codepage::Utf8Decoder decoder;
    uint8_t keys[4];
    for (char c : in) {
        int n = decoder.feed(uint8_t(c), keys);
        out.append(reinterpret_cast<const char*>(keys), size_t(n));
    }
    // Bytes the decoder still holds when the input stops inside a sequence come out here.
    int n = decoder.flush(keys);
    out.append(reinterpret_cast<const char*>(keys), size_t(n));
    return out;
}

std::string codepage_to_utf8(const std::string& in) {
    std::string out;
    for (char c : in) {
        // Where char is signed, bytes from 128 up would compare as negative and slip through the
        // ASCII test below.
        const uint8_t b = uint8_t(c);
        if (b < 0x80) {
            out += c;  // ASCII and the control codes that end lines stay bytes
            continue;
        }
        char utf8[4];
        out.append(utf8, size_t(platform::codepage::to_utf8(b, utf8)));
    }
    return out;
}

std::string message_of(const core::BasicError& e) {
    if (e.number == core::kErrInterpreter && e.subcode == 'I')
        return "Error writing or closing file";  // the text printed before that report
    std::string text = core::error_message(e.number);
    if (e.number == core::kErrInterpreter && e.subcode) text += e.subcode;
    // Blanks are trimmed at both ends: " Bad " gives first 1, last 3 and a length of 3. A message
    // with nothing but blanks becomes "error", which also keeps npos out of substr.
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "error" : text.substr(first, last - first + 1);
}

}  // namespace

int convert_program_file(ConvertTo to, const std::string& in, const std::string& out,
                         const char* program_name, bool utf8) {
    // Hands the status back so that callers can report and return in one expression.
    auto fail = [&](const std::string& name, const std::string& why, int status) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, name.c_str(), why.c_str());
        return status;
    };
    // Both are made on every call, but a failure counts only where one is needed, so a plain
    // conversion between named files works without a temporary directory. They are removed on
    // return, after the last read from them.
    TemporaryFile input, output;
    std::string in_path = in, out_path = out;
    if (in == "-") {
        if (input.fd < 0 || !copy(0, input.fd)) return fail("-", "cannot read standard input", 1);
        in_path = input.path;
    }
    if (utf8) {
        // The interpreter reads code page 437: a UTF-8 text file is turned
        // into it first, through the temporary file.
        bool ok;
        // The whole input is in memory before write_all truncates input.fd, which for standard
        // input is this very file.
        std::string bytes = read_all(in_path, ok);
        if (!ok) return fail(in, std::strerror(errno), in == "-" ? 1 : 3);
        if (looks_like_text(bytes)) {
            if (input.fd < 0 || !write_all(input.fd, utf8_to_codepage(bytes)))
                return fail(in, "cannot make a temporary file", 1);
            in_path = input.path;
        }
    }
    // A tokenised result is binary and must not be transcoded.
    const bool transcode_out = utf8 && to == ConvertTo::kText;
    if (out == "-" || transcode_out) {
        if (output.fd < 0) return fail("-", "cannot make a temporary file", 1);
        out_path = output.path;
    }
    int status = 0;
    // Errors are caught inside the lambda and leave it through status; a return in it ends only
    // the lambda.
    platform::run_on_big_stack([&] {
        core::reset_interpreter_state();
        // Names the file to blame in a message: the input until the load has succeeded, the output
        // from then on.
        std::string stage = in;
        try {
            Loaded loaded = load_program_file(in_path, false);
            // This comes back as a flag, not as an exception, so it needs its own test before
            // anything is saved.
            if (loaded.incompatible) {
                status = fail(in, "a workspace image of another layout", 1);
                return;
            }
            stage = out;
            if (to == ConvertTo::kText)
                save_text(out_path);
            else
                save_tokenised(out_path);
        } catch (const core::BasicError& e) {
            // Only a missing input gives 3; the same error number raised while saving gives 1.
            bool missing = stage == in && e.number == core::kErrFileNotFound;
            status = fail(stage, message_of(e), missing ? 3 : 1);
        }
    });
    if (status != 0) return status;
    if (transcode_out) {
        bool ok;
        std::string bytes = codepage_to_utf8(read_all(out_path, ok));
        if (!ok) return fail(out, "cannot read the converted file", 1);
        if (out == "-") return write_all(1, bytes) ? 0 : fail("-", "cannot write standard output", 1);
        // The destination is opened only now, so a failed load or save leaves an existing file
        // there untouched.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool written = fd >= 0 && write_all(fd, bytes);
        // Some write errors surface only at close, so a failed close counts as a failed write.
        if (fd >= 0 && ::close(fd) != 0) written = false;
        return written ? 0 : fail(out, std::strerror(errno), 1);
    }
    // A named output was already written in place by the save.
    if (out != "-") return status;
    // A fresh descriptor starts reading at offset 0.
    int written = ::open(out_path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = written >= 0 && copy(written, 1);
    if (written >= 0) ::close(written);
    return ok ? 0 : fail("-", "cannot write standard output", 1);
}

}  // namespace files
