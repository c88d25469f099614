// The host's shell for star commands: fork, exec and a pipe for the output.
#include "platform/shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/signals.hpp"

namespace platform::shell {

Outcome run(const char* command, void (*out)(uint8_t byte)) {
    const char* comspec = std::getenv("COMSPEC");
    const char* shell = comspec && *comspec ? comspec : "/bin/sh";
    const bool interactive = command[0] == 0;

    int output[2], status_pipe[2];
    if (pipe(output) != 0) return Outcome::kCannotStart;
    // Close-on-exec makes this pipe report the exec: success closes the child's write end, so the
    // parent reads 0 bytes, while failure sends errno through it.
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return Outcome::kCannotStart;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(output[0]);
        close(output[1]);
        close(status_pipe[0]);
        close(status_pipe[1]);
        return Outcome::kCannotStart;
    }
    if (pid == 0) {
        // A command given as text gets empty input, so it cannot consume keys meant for the
        // interpreter.
        if (!interactive) {
            int null_in = open("/dev/null", O_RDONLY);
            if (null_in >= 0) dup2(null_in, 0);
        }
        dup2(output[1], 1);
        dup2(output[1], 2);
        close(output[0]);
        close(output[1]);
        if (interactive)
            execl(shell, shell, static_cast<char*>(nullptr));
        else
            execl(shell, shell, "-c", command, static_cast<char*>(nullptr));
        int e = errno;
        ssize_t ignored = write(status_pipe[1], &e, sizeof e);
        (void)ignored;
        // _exit skips the exit handlers and stdio buffers that fork copied from the parent, which
        // would otherwise run or be written twice.
        _exit(127);
    }
    // The parent must drop its own write ends, or its reads below would never see end of file.
    close(output[1]);
    close(status_pipe[1]);
    int exec_errno = 0;
    ssize_t got = read(status_pipe[0], &exec_errno, sizeof exec_errno);
    close(status_pipe[0]);
    // A Ctrl-C that reaches the interpreter while the command runs is passed
    // on to it, so that a command that runs long can be stopped even when
    // the interrupt was sent to the interpreter alone.
    unsigned interrupts = signals::interrupt_count();
    auto pass_on_interrupt = [&] {
        // Several interrupts between two checks are passed on as one SIGINT.
        if (signals::interrupt_count() == interrupts) return;
        interrupts = signals::interrupt_count();
        kill(pid, SIGINT);
    };
    uint8_t buffer[4096];
    for (;;) {
        struct pollfd ready = {output[0], POLLIN, 0};
        // The 200 ms limit brings the loop back to the interrupt check even while the command
        // prints nothing.
        int r = poll(&ready, 1, 200);
        pass_on_interrupt();
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only when every holder of the write end has closed it, so a background
        // process that keeps the output open prolongs this loop.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) out(buffer[i]);
    }
    close(output[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) pass_on_interrupt();
    // A full errno in the pipe means exec failed: ENOENT gives kNotFound, EACCES gives
    // kCannotStart.
    if (got == sizeof exec_errno)
        return exec_errno == ENOENT || exec_errno == ENOTDIR ? Outcome::kNotFound
                                                              : Outcome::kCannotStart;
    return Outcome::kRan;
}

}  // namespace platform::shell
