// The serial far ends: a raw file descriptor (device, pseudo-terminal) and a
// loopback TCP listener.
#include "host/serial_far_end.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace host {
namespace {

// How long a byte waits for the other side to take it before it is dropped.
constexpr int kSendWaitMs = 50;

void make_raw(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return;  // not a terminal: nothing to set
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// write() without SIGPIPE: a reader or client that has gone is a failed
// write (EPIPE), never the end of the process.
ssize_t write_quietly(int fd, const uint8_t* bytes, size_t n) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const ssize_t written = ::write(fd, bytes, n);
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        const timespec none{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return written;
}

// One byte stream both ways over a descriptor.
class Stream {
public:
    explicit Stream(std::string program) : program_(std::move(program)) {}

    // -1 when nothing has arrived; `closed` set when the stream has ended.
    int receive(int fd, bool& closed) {
        closed = false;
        if (at_ == filled_) {
            const ssize_t n = ::read(fd, buffer_, sizeof buffer_);
            if (n > 0) {
                at_ = 0;
                filled_ = size_t(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                closed = true;
                return -1;
            } else {
                return -1;
            }
        }
        return buffer_[at_++];
    }

    // False when the stream has failed.
    // Once a byte has been dropped, the next ones are dropped at once until
    // the other side takes one again.
    bool transmit(int fd, uint8_t byte) {
        for (int tries = 0; tries < 2; ++tries) {
            const ssize_t n = write_quietly(fd, &byte, 1);
            if (n == 1) {
                congested_ = false;
                return true;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (congested_) break;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, kSendWaitMs);
        }
        congested_ = true;
        return true;  // dropped: nobody took it
    }

    void report(const char* what) {
        if (reported_) return;
        reported_ = true;
        std::fprintf(stderr, "%s: COM1: %s\n", program_.c_str(), what);
    }
    void reset() { at_ = filled_ = 0; }
    void allow_report() { reported_ = false; }

private:
    std::string program_;
    uint8_t buffer_[256];
    size_t at_ = 0, filled_ = 0;
    bool reported_ = false;
    bool congested_ = false;
};

// A device or pseudo-terminal. `keep` is a second descriptor held open (the
// slave side of our own pseudo-terminal, so that the master never sees the
// line hang up between the other side's opens).
class DescriptorEnd final : public platform::uart::FarEnd {
public:
    DescriptorEnd(int fd, int keep, const std::string& program)
        : fd_(fd), keep_(keep), stream_(program) {}
    ~DescriptorEnd() override {
        if (fd_ >= 0) close(fd_);
        if (keep_ >= 0) close(keep_);
    }
    int receive() override {
        if (fd_ < 0) return -1;
        bool closed;
        const int b = stream_.receive(fd_, closed);
        if (closed) fail("the line has closed");
        return b;
    }
    void transmit(uint8_t byte) override {
        if (fd_ >= 0 && !stream_.transmit(fd_, byte)) fail(strerror(errno));
    }

private:
    void fail(const char* why) {
        stream_.report(why);
        close(fd_);
        fd_ = -1;
    }
    int fd_, keep_;
    Stream stream_;
};

// A loopback TCP port: one client at a time; when it leaves, the next one
// is accepted.
class TcpEnd final : public platform::uart::FarEnd {
public:
    TcpEnd(int listener, const std::string& program) : listener_(listener), stream_(program) {}
    ~TcpEnd() override {
        if (client_ >= 0) close(client_);
        close(listener_);
    }
    int receive() override {
        if (!connected()) return -1;
        bool closed;
        const int b = stream_.receive(client_, closed);
        if (closed) drop("the client has closed the connection");
        return b;
    }
    void transmit(uint8_t byte) override {
        if (connected() && !stream_.transmit(client_, byte)) drop(strerror(errno));
    }

private:
    bool connected() {
        if (client_ >= 0) return true;
        client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ < 0) return false;
        set_nonblocking(client_);
        stream_.reset();
        stream_.allow_report();
        return true;
    }
    void drop(const char* why) {
        stream_.report(why);
        close(client_);
        client_ = -1;
    }
    int listener_;
    int client_ = -1;
    Stream stream_;
};

std::unique_ptr<platform::uart::FarEnd> open_pty(const std::string& program, std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + strerror(errno);
        if (master >= 0) close(master);
        return nullptr;
    }
    const char* name = ptsname(master);
    const int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        error = std::string("cannot open the pseudo-terminal: ") + strerror(errno);
        close(master);
        return nullptr;
    }
    make_raw(slave);
    make_raw(master);
    set_nonblocking(master);
    std::fprintf(stderr, "%s: COM1 is %s\n", program.c_str(), name);
    std::fflush(stderr);
    return std::make_unique<DescriptorEnd>(master, slave, program);
}

std::unique_ptr<platform::uart::FarEnd> open_tcp(const std::string& port_text,
                                                 const std::string& program, std::string& error) {
    char* end = nullptr;
    const long port = strtol(port_text.c_str(), &end, 10);
    if (port_text.empty() || *end != 0 || port < 1 || port > 65535) {
        error = "not a TCP port: " + port_text;
        return nullptr;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        error = "cannot listen on port " + port_text + ": " + strerror(errno);
        if (listener >= 0) close(listener);
        return nullptr;
    }
    set_nonblocking(listener);
    return std::make_unique<TcpEnd>(listener, program);
}

}  // namespace

std::unique_ptr<platform::uart::FarEnd> open_serial_far_end(const std::string& where,
                                                            const std::string& program,
                                                            std::string& error) {
    if (where == "pty") return open_pty(program, error);
    if (where.compare(0, 4, "tcp:") == 0) return open_tcp(where.substr(4), program, error);
    const int fd = open(where.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + where + ": " + strerror(errno);
        return nullptr;
    }
    make_raw(fd);
    return std::make_unique<DescriptorEnd>(fd, -1, program);
}

}  // namespace host
