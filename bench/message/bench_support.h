// What the message-log benchmarks share: an Xvfb display, plain C receivers and loopback senders
// in child processes, CPU and memory readings, percentiles.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Provides a private display, child processes that start on a signal, loopback sockets with simple
// receivers, and the readings to compare them by. A Child is forked early and waits on one pipe;
// go() releases it, the number its body returns comes back through a second pipe, and finish()
// reads that number before reaping the process for its CPU time. The receivers take a socket such
// as bound_socket() makes and return a count, so they can serve as a body. XvfbDisplay hands its
// display over through environment variables, so it has to be built before the Qt application
// object.
extern char **environ;

namespace bench {

inline qint64 monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widening to qint64 comes before the multiplication, so the product is 64-bit whatever the
    // width of time_t.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double cpu_seconds(const rusage &usage)
{
    // The microsecond parts may add up to more than a second without a carry: 1.7 s user and 0.6 s
    // system give 1 + 1300000 / 1e6 = 2.3.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double self_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

// User plus system time of another process, from /proc.
inline double process_cpu_seconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(path, "r");
    if (!file)
        return 0;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[n] = 0;
    // The command name stands in parentheses and may itself hold spaces or ')', so counting fields
    // is reliable only after the last ')'.
    const char *p = std::strrchr(buffer, ')');
    if (!p)
        return 0;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state(3) ... utime(14) stime(15).
    int field = 2;
    // Each space opens the next field: the one right after ')' raises field from 2 to 3, the
    // state.
    for (const char *q = p + 1; *q; ++q) {
        if (*q == ' ') {
            ++field;
            if (field == 14)
                utime = std::strtoul(q + 1, nullptr, 10);
            else if (field == 15) {
                stime = std::strtoul(q + 1, nullptr, 10);
                break;
            }
        }
    }
    // The kernel counts in clock ticks: at 100 ticks per second, 250 ticks give 2.5 s, and shorter
    // differences than one tick don't show.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory now, in bytes.
inline qint64 resident_bytes()
{
    FILE *file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    long pages = 0, resident = 0;
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(file);
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Takes the values by copy, so sorting leaves the caller's order alone. The index is p * size
// rounded down and held to the last element: of 100 values, p = 0.5 picks index 50 and p = 1 picks
// 99 instead of 100. An empty set gives 0.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// A real X server for the window: Xvfb on a display it picks itself. Without Xvfb (or with
// QT_QPA_PLATFORM already set by the caller) the benchmark keeps the platform it was given.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        // A preset "xcb" still gets an Xvfb of its own; another non-empty value leaves the
        // environment untouched.
        if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qgetenv("QT_QPA_PLATFORM") != "xcb")
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // Xvfb writes its display number to this descriptor, so the pipe must stay inheritable;
        // close-on-exec would cut the answer off.
        const std::string fd_text = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
                              "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the write end closed, read() reports end of file if Xvfb exits
        // early, instead of leaving poll() to run out its 10 s.
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        char number[32] = {};
        size_t got = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (got < sizeof number - 1 && poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0)
                break;
            got += size_t(n);
            // The number may arrive in pieces; the newline marks it complete.
            if (std::memchr(number, '\n', got))
                break;
        }
        close(fds[0]);
        const int display = std::atoi(number);
        if (got == 0) {
            stop();
            return;
        }
        const std::string name = ":" + std::to_string(display);
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        running_ = true;
    }
    ~XvfbDisplay() { stop(); }
    bool running() const { return running_; }
    pid_t pid() const { return pid_; }
    const char *platform() const { return running_ ? "Xvfb (xcb)" : "offscreen"; }

private:
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid_ = -1;
    bool running_ = false;
};

// A child process started before the application object (so no threads are forked), blocked until
// go() and reaped by finish(), which hands back its CPU time and the number it reported.
class Child
{
public:
    template <typename Body>
    explicit Child(Body body)
    {
        int go_pipe[2], result_pipe[2];
        if (pipe(go_pipe) != 0 || pipe(result_pipe) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(go_pipe[1]);
            close(result_pipe[0]);
            char byte = 0;
            // Blocks until go() sends its byte. End of file instead of a byte makes the child exit
            // with 1 without running the body.
            if (read(go_pipe[0], &byte, 1) != 1)
                _exit(1);
            const long long result = body();
            if (write(result_pipe[1], &result, sizeof result) != sizeof result)
                _exit(1);
            // _exit skips the exit handlers and stdio flushing inherited from the parent, which
            // would otherwise run a second time here.
            _exit(0);
        }
        close(go_pipe[0]);
        close(result_pipe[1]);
        go_ = go_pipe[1];
        result_ = result_pipe[0];
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Call this once and before finish(): without it the child waits for its byte while finish()
    // waits for the result.
    void go()
    {
        const char byte = 1;
        if (write(go_, &byte, 1) != 1)
            std::perror("go");
        close(go_);
    }
    // Waits for the child's end; false if it failed.
    bool finish(long long &result, double &cpu)
    {
        result = 0;
        // A child that dies before writing closes the pipe, so the read comes up short and result
        // becomes -1.
        if (read(result_, &result, sizeof result) != sizeof result)
            result = -1;
        close(result_);
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, 0, &usage) != pid_)
            return false;
        // Marks the child as reaped, so the destructor won't signal a process id that may by now
        // belong to another process.
        pid_ = -1;
        cpu = cpu_seconds(usage);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    int result_ = -1;
};

// Port 0 lets the kernel choose a free port, which is written back to port. Gives -1 on failure,
// leaving port as it was. A stream socket still needs listen() from the caller.
inline int bound_socket(int type, quint16 &port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

inline sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The plain C receiver of datagrams: epoll and recv on one socket, counting what arrives, until a
// datagram "stop" comes or nothing has come for idle_ms.
inline long long plain_udp_receiver(int fd, int idle_ms)
{
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &event);
    // The inner loop drains the socket until recv() fails with nothing left; on a blocking socket
    // it would hang there and idle_ms would never apply.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The same receive buffer the window asks for.
    const int wanted = 64 * 1024 * 1024;
    // The kernel may grant less than this, as net.core.rmem_max caps the request.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    long long count = 0;
    char buffer[4096];
    for (;;) {
        epoll_event ready{};
        const int n = epoll_wait(ep, &ready, 1, idle_ms);
        if (n <= 0)
            break;
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got < 0)
                break;
            // The stop datagram itself is not counted.
            if (got == 4 && std::memcmp(buffer, "stop", 4) == 0)
                return count;
            ++count;
        }
    }
    return count;
}

// The plain C receiver of TCP streams: epoll over a listening socket and its connections, reading
// every byte, until expected_clients connections have come and all of them have closed.
inline long long plain_tcp_receiver(int listener, int expected_clients, int idle_ms)
{
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &event);
    long long bytes = 0;
    int accepted = 0, open = 0;
    char buffer[4096];
    std::vector<epoll_event> ready(64);
    // Both conditions are needed: with two clients expected, the first may close before the second
    // connects, leaving open at 0 while accepted is still 1.
    while (accepted < expected_clients || open > 0) {
        const int n = epoll_wait(ep, ready.data(), int(ready.size()), idle_ms);
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            const int fd = ready[size_t(i)].data.fd;
            if (fd == listener) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                ++accepted;
                ++open;
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.fd = client;
                epoll_ctl(ep, EPOLL_CTL_ADD, client, &e);
                continue;
            }
            // One recv() per event is enough, because epoll is level-triggered here and reports
            // the descriptor again while bytes remain. That also keeps these blocking sockets from
            // stalling the loop.
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                bytes += got;
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                --open;
            }
        }
    }
    return bytes;
}

} // namespace bench
