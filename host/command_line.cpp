// Options, the host, the start of the interpreter and the exit status.
#include "host/command_line.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/immediate.hpp"
#include "files/convert.hpp"
#include "files/program_files.hpp"
#include "files/recovery.hpp"
#include "host/screen_text.hpp"
#include "host/sdl_audio.hpp"
#include "host/screenshot.hpp"
#include "host/serial_far_end.hpp"
#include "host/stream_host.hpp"
#include "host/terminal_host.hpp"
#include "host/tty_mode.hpp"
#include "host/wav_writer.hpp"
#include "host/window_host.hpp"
#include "platform/big_stack.hpp"
#include "platform/host_link.hpp"
#include "platform/printer.hpp"
#include "platform/signals.hpp"
#include "platform/speaker.hpp"
#include "platform/ticker.hpp"
#include "platform/timer.hpp"
#include "screen/sound.hpp"
#include "platform/video_bus.hpp"
#include "platform/uart.hpp"

namespace host {
namespace {

struct Options {
    std::string interface_name;
    std::string program;
    std::string screen_text;
    std::string printer;
    std::string speaker;  // --speaker=FILE.wav
    std::string screenshot, adapter;  // --screenshot=FILE.png, --adapter=vga|hercules
    std::string com1;  // --com1=PATH|pty|tcp:PORT
    std::string convert;  // --convert=tokenised|text: PROGRAM is IN, `output` OUT
    std::string encoding;  // --encoding=utf-8: text program files in UTF-8
    std::string output;
    bool quit = false;
    bool no_recovery = false;
};

void usage(const editions::Edition& e, std::FILE* to) {
    std::fprintf(to,
                 "usage: %s [options] [PROGRAM]\n"
                 "  PROGRAM                   run at start: chained as if CH.\"PROGRAM\" were\n"
                 "                            typed; a text program file is loaded and run\n"
                 "  --interface=stream|terminal|window\n"
                 "                            how the screen and keyboard reach you\n"
                 "                            (stream: standard input and output; the\n"
                 "                            default is the window where there is a display\n"
                 "                            and standard input is not piped)\n"
                 "  -q, --quit                no banner; run PROGRAM (or what standard input\n"
                 "                            types) and leave at the prompt; an untrapped\n"
                 "                            error gives exit status 1\n"
                 "  --adapter=vga|hercules    the emulated display adapter (default vga)\n"
                 "  --screenshot=FILE.png     on leaving, write the screen as a picture\n"
                 "  --screen-text=FILE        on leaving, write the text screen to FILE\n"
                 "  --printer=FILE            where printer output goes\n"
                 "  --speaker=FILE.wav        record the loudspeaker in FILE.wav\n"
                 "  --com1=PATH|pty|tcp:PORT  the first serial port's far end: a device,\n"
                 "                            a new pseudo-terminal, or a loopback port\n"
                 "  --no-recovery             do not keep the program in memory when an\n"
                 "                            interactive run ends, nor offer a kept one\n"
                 "  --convert=tokenised|text IN [OUT]\n"
                 "                            write program file IN as that kind to OUT\n"
                 "                            (- or none: standard input or output)\n"
                 "  --encoding=utf-8          with --convert: text program files are UTF-8\n"
                 "                            (code page 437 inside)\n"
                 "  -h, --help                this list\n"
                 "  --version                 the version\n"
                 "Every option with a value also takes it as the next argument.\n"
                 "In a program Escape stops it; *BYE leaves.\n",
                 e.program_name);
}

// Standard input from a pipe, socket or file: the stream's, never a window's.
bool input_redirected() {
    struct stat st;
    return fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode));
}

// stat follows symbolic links, so a link to a regular file counts. A directory, a device or a
// failed stat counts as absent.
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
        bool missing = false;
        // --name=VALUE, or --name VALUE.
        auto value_of = [&](const char* name, std::string& into) {
            const size_t n = std::strlen(name);
            if (a.compare(0, n, name) != 0) return false;
            if (a.size() > n && a[n] == '=') {
                into = a.substr(n + 1);
                missing = into.empty();
                return true;
            }
            if (a.size() != n) return false;
            missing = i + 1 >= argc;
            if (!missing) into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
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
        } else if (value_of("--interface", o.interface_name) ||
                   value_of("--screen-text", o.screen_text) || value_of("--printer", o.printer) ||
                   value_of("--convert", o.convert) || value_of("--encoding", o.encoding) ||
                   value_of("--speaker", o.speaker) || value_of("--screenshot", o.screenshot) ||
                   value_of("--adapter", o.adapter) || value_of("--com1", o.com1)) {
            if (missing) {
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
    if (!o.encoding.empty() && o.encoding != "utf-8" && o.encoding != "cp437") {
        std::fprintf(stderr, "%s: unknown encoding %s (utf-8 or cp437)\n", e.program_name,
                     o.encoding.c_str());
        return 2;
    }
    if (!o.encoding.empty() && o.convert.empty()) {
        // LOAD and SAVE keep the system's bytes: the encoding is the converter's.
        std::fprintf(stderr, "%s: --encoding is for --convert\n", e.program_name);
        return 2;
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
    if (!o.adapter.empty() && o.adapter != "vga" && o.adapter != "hercules") {
        std::fprintf(stderr, "%s: unknown adapter %s (vga or hercules)\n", e.program_name, o.adapter.c_str());
        return 2;
    }
    return -1;
}

const char* g_program_name = "";
// Under the terminal host the error lines wait until the terminal is given
// back; in the stream they go out at once, after what the screen showed.
std::vector<std::string>* g_error_lines = nullptr;

void report_error(const std::string& text) {
    std::string line = std::string(g_program_name) + ": " + text + "\n";
    if (g_error_lines) {
        g_error_lines->push_back(line);
        return;
    }
    platform::host().flush();
    std::fputs(line.c_str(), stderr);
}

}  // namespace

int run(int argc, char** argv, const editions::Edition& edition) {
    editions::select(edition);
    g_program_name = edition.program_name;
    Options o;
    int status = parse(argc, argv, edition, o);
    if (status >= 0) return status;
    if (!o.convert.empty())
        return files::convert_program_file(
            o.convert == "text" ? files::ConvertTo::kText : files::ConvertTo::kTokenised, o.program,
            o.output.empty() ? "-" : o.output, edition.program_name, o.encoding == "utf-8");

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
    // Before any device or file is opened.
    if (o.interface_name == "terminal" && (!isatty(0) || !isatty(1))) {
        std::fprintf(stderr, "%s: standard input and output are not a terminal\n",
                     edition.program_name);
        return 3;
    }
    if (o.quit && !o.program.empty() && !program_exists(o.program) &&
        !files::program_file_exists(o.program)) {
        std::fprintf(stderr, "%s: %s: no such program\n", edition.program_name, o.program.c_str());
        return 3;
    }
    platform::video_bus::select_adapter(o.adapter == "hercules" ? platform::video_bus::Adapter::kHercules
                                                                : platform::video_bus::Adapter::kVga);
    std::unique_ptr<platform::uart::FarEnd> com1;
    if (!o.com1.empty()) {
        std::string error;
        com1 = open_serial_far_end(o.com1, edition.program_name, error);
        if (!com1) {
            std::fprintf(stderr, "%s: --com1: %s\n", edition.program_name, error.c_str());
            return 3;
        }
    }
    // The files written on leaving are tried now, so that a session is not
    // run for nothing: a file that is there must be writable, one that is
    // not must be possible to make (it is made and removed again).
    for (const std::string* name : {&o.screenshot, &o.screen_text}) {
        if (name->empty()) continue;
        errno = 0;
        struct stat st;
        bool fine = false;
        if (stat(name->c_str(), &st) == 0) {
            fine = !S_ISDIR(st.st_mode) && access(name->c_str(), W_OK) == 0;
            if (S_ISDIR(st.st_mode)) errno = EISDIR;
        }
        if (errno == ENOENT) {
            const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            fine = fd >= 0;
            if (fine) {
                close(fd);
                unlink(name->c_str());
            }
        }
        if (!fine) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", edition.program_name, name->c_str(),
                         std::strerror(errno ? errno : EIO));
            return 3;
        }
    }
    platform::uart::attach(com1.get());
    struct Detach {
        ~Detach() { platform::uart::attach(nullptr); }
    } detach;
    std::FILE* printer = nullptr;
    if (!o.printer.empty()) {
        printer = std::fopen(o.printer.c_str(), "wbe");
        if (!printer) {
            std::fprintf(stderr, "%s: cannot open printer file %s: %s\n", edition.program_name,
                         o.printer.c_str(), std::strerror(errno));
            return 3;
        }
        platform::printer::attach(printer);
    }

    // The speaker's recording; and, for tests, the timer's virtual clock.
    std::optional<WavWriter> wav;
    if (!o.speaker.empty()) {
        wav.emplace();
        errno = 0;
        if (!wav->open(o.speaker)) {
            std::fprintf(stderr, "%s: cannot write speaker file %s: %s\n", edition.program_name,
                         o.speaker.c_str(), std::strerror(errno ? errno : EIO));
            if (printer) std::fclose(printer);
            return 3;
        }
        platform::speaker::attach(&*wav);
    }
    const char* timer_clock = std::getenv("TARVIK_TIMER");
    platform::timer::set_virtual_clock(timer_clock && std::strcmp(timer_clock, "virtual") == 0);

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
    std::unique_ptr<platform::speaker::Sink> audio;
    std::vector<std::string> errors_at_end;
    std::optional<TerminalHost> screen;
    std::optional<platform::PollTicker> ticker;
    std::optional<KeyAtATimeTerminal> terminal;
    std::unique_ptr<platform::HostLink> window_host;
    StreamHost stream(0, stdout);
    if (window) {
        window_host = make_window_host(edition.program_name);
        platform::set_host(window_host.get());
        if (!platform::timer::virtual_clock()) audio = open_speaker_audio(edition.program_name);
        ticker.emplace(16);  // keys and frames while programs run
    } else if (interactive) {
        // Sound before the screen is taken, so that a missing device's line
        // stands above it.
        if (!platform::timer::virtual_clock()) audio = open_speaker_audio(edition.program_name);
        screen.emplace(0, 1);
        platform::set_host(&*screen);
        if (recovery) TerminalHost::set_orderly_end(true);
        // Keys arrive while programs run: poll for them every 20 ms.
        ticker.emplace(20);
        g_error_lines = &errors_at_end;
    } else {
        terminal.emplace();
        platform::set_host(&stream);
        // What a running program prints goes out at these polls.
        ticker.emplace(50);
    }
    platform::signals::install_interrupt_as_break();

    core::StartOptions start;
    start.command_line = o.program;
    start.quiet = o.quit;
    start.recovery_file = files::newest_recovery(recovery_file);
    start.report_error = report_error;
    status = 0;
    bool kept = true;
    platform::run_on_big_stack([&] {
        try {
            core::start_interpreter(start);
        } catch (const platform::ExitRequest& exit) {
            status = exit.status;
        }
        // Leaving at the end of the input: the notes still queued play out
        // first, as they would at the prompt. Leaving silences the speaker.
        try {
            if (!interactive) screen::finish_notes();
        } catch (const platform::ExitRequest&) {
        }
        screen::sound_off();
        if (recovery) kept = files::write_recovery(recovery_file);
        if (window_host) close_window_host(*window_host);  // on the thread that drew it
    });
    const int ending_signal = screen ? TerminalHost::ending_signal() : 0;
    audio.reset();
    if (wav) {
        platform::speaker::detach(&*wav);
        errno = 0;
        if (!wav->finish(platform::timer::now_clocks())) {
            std::fprintf(stderr, "%s: cannot write speaker file %s: %s\n", edition.program_name,
                         o.speaker.c_str(), std::strerror(errno ? errno : EIO));
            if (status == 0) status = 3;
        }
    }
    platform::host().flush();
    ticker.reset();
    if (screen) {
        platform::set_host(nullptr);
        screen.reset();  // the terminal is given back before anything more is written
        TerminalHost::set_orderly_end(false);
    }
    for (const std::string& line : errors_at_end) std::fputs(line.c_str(), stderr);
    g_error_lines = nullptr;
    if (status == 0 && o.quit && core::error_reported()) status = 1;
    if (!kept)
        std::fprintf(stderr, "%s: the program could not be kept in %s\n", edition.program_name,
                     recovery_file.c_str());
    errno = 0;
    if (!o.screen_text.empty() && !write_screen_text(o.screen_text)) {
        const int why = errno ? errno : EIO;
        std::fprintf(stderr, "%s: cannot write %s: %s\n", edition.program_name,
                     o.screen_text.c_str(), std::strerror(why));
        if (status == 0) status = 3;
    }
    errno = 0;
    if (!o.screenshot.empty() && !write_screenshot(o.screenshot)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", edition.program_name,
                     o.screenshot.c_str(), std::strerror(errno ? errno : EIO));
        if (status == 0) status = 3;
    }
    platform::set_host(nullptr);
    // Printed bytes wait in the stream until here: a printer file that could
    // not take them all (a full disc) is said so, as the screen text is.
    if (printer) {
        platform::printer::flush();
        int failure = platform::printer::failure();
        if (!failure && std::fclose(printer) != 0) failure = errno;
        else if (failure) std::fclose(printer);
        platform::printer::attach(nullptr);
        if (failure) {
            std::fprintf(stderr, "%s: cannot write printer file %s: %s\n", edition.program_name,
                         o.printer.c_str(), std::strerror(failure));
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
