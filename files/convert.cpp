// Program-file conversion for the command line: load into a fresh
// workspace, save as the other kind, with standard input and output
// passed through temporary files.
#include "files/convert.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.hpp"
#include "core/immediate.hpp"
#include "files/program_files.hpp"
#include "platform/big_stack.hpp"

namespace files {
namespace {

// A temporary file that is removed again, for "-".
struct TemporaryFile {
    // Stays empty when mkstemp fails, so the destructor never unlinks a name that was not created.
    std::string path;
    int fd = -1;
    TemporaryFile() {
        const char* dir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp writes the chosen name over the X's, so the
        // pattern must be a writable string, and it is copied to path afterwards.
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tarvik-convert-XXXXXX";
        fd = mkstemp(pattern.data());
        if (fd >= 0) path = pattern;
    }
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) unlink(path.c_str());
    }
};

// Copies from the current offset of one descriptor to the other until read returns 0; false on the
// first read or write error.
bool copy(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) return false;
        // A pipe or terminal may take fewer bytes than offered, so the rest is offered again from
        // where the last write stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w <= 0) return false;
            done += w;
        }
    }
}

// The text for standard error: the interpreter's message, followed by the sub-code character where
// there is one, without surrounding spaces. A blank message becomes "error".
std::string message_of(const core::BasicError& e) {
    if (e.number == core::kErrInterpreter && e.subcode == 'I')
        return "Error writing or closing file";  // the text printed before that report
    std::string text = core::error_message(e.number);
    if (e.number == core::kErrInterpreter && e.subcode) text += e.subcode;
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "error" : text.substr(first, last - first + 1);
}

}  // namespace

int convert_program_file(ConvertTo to, const std::string& in, const std::string& out,
                         const char* program_name) {
    auto fail = [&](const std::string& name, const std::string& why, int status) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, name.c_str(), why.c_str());
        return status;
    };
    // Both are made whether or not "-" is used, and they live until the function returns, so the
    // output file is still there for the final copy.
    TemporaryFile input, output;
    std::string in_path = in, out_path = out;
    if (in == "-") {
        if (input.fd < 0 || !copy(0, input.fd)) return fail("-", "cannot read standard input", 1);
        // The loader opens its file by name, so it reads from the start although input.fd now
        // stands at the end.
        in_path = input.path;
    }
    if (out == "-") {
        if (output.fd < 0) return fail("-", "cannot make a temporary file", 1);
        out_path = output.path;
    }
    int status = 0;
    // A return inside the lambda leaves the lambda alone; the result travels out through status.
    // BasicError is caught inside, before control leaves the big stack.
    platform::run_on_big_stack([&] {
        core::reset_interpreter_state();
        // The name an error is reported under: the input while loading, the output once saving
        // begins.
        std::string stage = in;
        try {
            Loaded loaded = load_program_file(in_path, false);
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
            // Status 3 needs both the file-not-found error and the input's name in stage; a load
            // that fails for another reason gives 1.
            bool missing = stage == in && e.number == core::kErrFileNotFound;
            status = fail(stage, message_of(e), missing ? 3 : 1);
        }
    });
    if (status != 0 || out != "-") return status;
    // The save puts a new file in place of the temporary one, so output.fd would still refer to
    // the empty original. The path must be opened afresh to reach the saved program.
    int written = ::open(out_path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = written >= 0 && copy(written, 1);
    if (written >= 0) ::close(written);
    return ok ? 0 : fail("-", "cannot write standard output", 1);
}

}  // namespace files
