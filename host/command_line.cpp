// Options, the host, the start of the interpreter and the exit status.
#include "host/command_line.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/immediate.hpp"
#include "files/convert.hpp"
#include "files/program_files.hpp"
#include "files/recovery.hpp"
#include "host/screen_text.hpp"
#include "host/stream_host.hpp"
#include "host/terminal_host.hpp"
#include "host/tty_mode.hpp"
#include "host/window_host.hpp"
#include "platform/big_stack.hpp"
#include "platform/host_link.hpp"
#include "platform/printer.hpp"
#include "platform/signals.hpp"
#include "platform/ticker.hpp"

namespace host {
namespace {

struct Options {
    std::string interface_name;
    std::string program;
    std::string screen_text;
    std::string printer;
    std::string convert;  // --convert=tokenised|text: PROGRAM is IN, `output` OUT
    std::string output;
    bool quit = false;
    bool no_recovery = false;
};

void usage(const editions::Edition& e, std::FILE* to) {
    std::fprintf(to,
                 "usage: %s [options] [PROGRAM]\n"
                 "  PROGRAM                   chained at start, as if CH.\"PROGRAM\" were typed\n"
                 "  --interface=stream|terminal|window\n"
                 "                            how the screen and keyboard reach you\n"
                 "                            (stream: standard input and output; the\n"
                 "                            default is the window where there is a display\n"
                 "                            and standard input is not piped)\n"
                 "  -q, --quit                no banner; run PROGRAM and leave at the prompt\n"
                 "  --screen-text=FILE        on leaving, write the text screen to FILE\n"
                 "  --printer=FILE            where printer output goes\n"
                 "  --no-recovery             do not keep the program in memory when an\n"
                 "                            interactive run ends, nor offer a kept one\n"
                 "  --convert=tokenised|text IN [OUT]\n"
                 "                            write program file IN as that kind to OUT\n"
                 "                            (- or none: standard input or output)\n"
                 "  --help                    this list\n"
                 "  --version                 the version\n",
                 e.program_name);
}

// Standard input from a pipe, socket or file: the stream's, never a window's.
bool input_redirected() {
    struct stat st;
    return fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool file_exists(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program name is found as given or with the default extension.
bool program_exists(const std::string& name) {
    return file_exists(name) || file_exists(name + ".TVK") || file_exists(name + ".tvk");
}

// Returns -1 to go on, otherwise the exit status.
int parse(int argc, char** argv, const editions::Edition& e, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value_of = [&](const char* prefix, std::string& into) {
            size_t n = std::strlen(prefix);
            if (a.compare(0, n, prefix) != 0) return false;
            into = a.substr(n);
            return true;
        };
        if (a == "--help") {
            usage(e, stdout);
            return 0;
        }
        if (a == "--version") {
            std::string version = e.version_line;
            while (!version.empty() && version.back() == ' ') version.pop_back();
            std::printf("%s %s\n", e.program_name, version.c_str());
            return 0;
        }
        if (a == "-q" || a == "--quit") {
            o.quit = true;
        } else if (a == "--no-recovery") {
            o.no_recovery = true;
        } else if (value_of("--interface=", o.interface_name) ||
                   value_of("--screen-text=", o.screen_text) ||
                   value_of("--printer=", o.printer) || value_of("--convert=", o.convert)) {
            if (a.back() == '=') {
                std::fprintf(stderr, "%s: missing value for %s\n", e.program_name, a.c_str());
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", e.program_name, a.c_str());
            return 2;
        } else if (o.program.empty()) {
            o.program = a;
        } else if (o.output.empty()) {
            o.output = a;  // OUT of --convert
        } else {
            std::fprintf(stderr, "%s: more than one program given\n", e.program_name);
            return 2;
        }
    }
    if (!o.output.empty() && o.convert.empty()) {
        std::fprintf(stderr, "%s: more than one program given\n", e.program_name);
        return 2;
    }
    const bool known_kind = o.convert == "tokenised" || o.convert == "text";
    if (!o.convert.empty() && (!known_kind || o.program.empty())) {
        std::fprintf(stderr, "%s: --convert=tokenised|text needs a program file IN\n",
                     e.program_name);
        return 2;
    }
    if (!o.interface_name.empty() && o.interface_name != "stream" &&
        o.interface_name != "terminal" && o.interface_name != "window") {
        std::fprintf(stderr, "%s: unknown interface %s\n", e.program_name,
                     o.interface_name.c_str());
        return 2;
    }
    return -1;
}

}  // namespace

int run(int argc, char** argv, const editions::Edition& edition) {
    editions::select(edition);
    Options o;
    int status = parse(argc, argv, edition, o);
    if (status >= 0) return status;
    if (!o.convert.empty())
        return files::convert_program_file(
            o.convert == "text" ? files::ConvertTo::kText : files::ConvertTo::kTokenised, o.program,
            o.output.empty() ? "-" : o.output, edition.program_name);

    // The window by default where there is a display, unless the input is
    // piped in (that is the stream's).
    std::string no_window;
    const bool window = o.interface_name == "window" ||
                        (o.interface_name.empty() && !input_redirected() &&
                         window_display_present(no_window));
    if (o.interface_name == "window" && !window_display_present(no_window)) {
        std::fprintf(stderr, "%s: %s\n", edition.program_name, no_window.c_str());
        return 3;
    }
    if (o.quit && !o.program.empty() && !program_exists(o.program) &&
        !files::program_file_exists(o.program)) {
        std::fprintf(stderr, "%s: %s: no such program\n", edition.program_name, o.program.c_str());
        return 3;
    }
    std::FILE* printer = nullptr;
    if (!o.printer.empty()) {
        printer = std::fopen(o.printer.c_str(), "wb");
        if (!printer) {
            std::fprintf(stderr, "%s: cannot open printer file %s\n", edition.program_name,
                         o.printer.c_str());
            return 3;
        }
        platform::printer::attach(printer);
    }

    // Full screen when asked for, and by default when both ends are a
    // terminal; otherwise the stream (key at a time from a terminal).
    // The program is never lost: an interactive run keeps it in the recovery
    // file when it ends, and the next interactive start offers it. Not for
    // the stream (scripts stay predictable), nor for a run-and-leave.
    const bool interactive = window || o.interface_name == "terminal" ||
                             (o.interface_name.empty() && terminal_host_suits(0, 1));
    const std::string recovery_file =
        interactive && !o.quit && !o.no_recovery ? files::recovery_path() : "";
    const bool recovery = !recovery_file.empty();
    std::optional<TerminalHost> screen;
    std::optional<platform::PollTicker> ticker;
    std::optional<KeyAtATimeTerminal> terminal;
    std::unique_ptr<platform::HostLink> window_host;
    StreamHost stream(0, stdout);
    if (window) {
        window_host = make_window_host(edition.program_name);
        platform::set_host(window_host.get());
        ticker.emplace(16);  // keys and frames while programs run
    } else if (interactive) {
        if (!isatty(0) || !isatty(1)) {
            std::fprintf(stderr, "%s: standard input and output are not a terminal\n",
                         edition.program_name);
            if (printer) std::fclose(printer);
            return 3;
        }
        screen.emplace(0, 1);
        platform::set_host(&*screen);
        if (recovery) TerminalHost::set_orderly_end(true);
        // Keys arrive while programs run: poll for them every 20 ms.
        ticker.emplace(20);
    } else {
        terminal.emplace();
        platform::set_host(&stream);
    }
    platform::signals::install_interrupt_as_break();

    core::StartOptions start;
    start.command_line = o.program;
    start.quiet = o.quit;
    start.recovery_file = recovery_file;
    status = 0;
    bool kept = true;
    platform::run_on_big_stack([&] {
        try {
            core::start_interpreter(start);
        } catch (const platform::ExitRequest& exit) {
            status = exit.status;
        }
        if (recovery) kept = files::write_recovery(recovery_file);
        if (window_host) close_window_host(*window_host);  // on the thread that drew it
    });
    const int ending_signal = screen ? TerminalHost::ending_signal() : 0;
    platform::host().flush();
    ticker.reset();
    if (screen) {
        platform::set_host(nullptr);
        screen.reset();  // the terminal is given back before anything more is written
        TerminalHost::set_orderly_end(false);
    }
    if (status == 1 && o.quit)
        std::fprintf(stderr, "%s: %s\n", edition.program_name, core::last_error_text().c_str());
    if (!kept)
        std::fprintf(stderr, "%s: the program could not be kept in %s\n", edition.program_name,
                     recovery_file.c_str());
    if (!o.screen_text.empty() && !write_screen_text(o.screen_text)) {
        std::fprintf(stderr, "%s: cannot write %s\n", edition.program_name, o.screen_text.c_str());
        if (status == 0) status = 3;
    }
    platform::set_host(nullptr);
    // Printed bytes wait in the stream until here: a printer file that could
    // not take them all (a full disc) is said so, as the screen text is.
    if (printer) {
        bool written = std::fflush(printer) == 0 && !std::ferror(printer);
        if (std::fclose(printer) != 0) written = false;
        if (!written) {
            std::fprintf(stderr, "%s: cannot write printer file %s\n", edition.program_name,
                         o.printer.c_str());
            if (status == 0) status = 3;
        }
    }
    if (ending_signal) {
        // Ended by SIGTERM or SIGHUP: the program is kept, now end as the
        // signal would have.
        std::fflush(nullptr);
        signal(ending_signal, SIG_DFL);
        raise(ending_signal);
    }
    return status;
}

}  // namespace host
