// What the message load benchmarks share: the GUI gap meter, CPU and memory readings, the descriptor
// limit raised for many clients, and a plain loopback server as the peer to compare with.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace load {

// The longest time the event loop went without running a 10 ms timer, beyond its 10 ms.
class GapMeter
{
public:
    GapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        timer_.start(10);
    }
    // The worst gap so far in ms, and from now on a new measurement.
    double take_ms()
    {
        const double gap = std::max<qint64>(0, worst_ - 10000000) / 1e6;
        worst_ = 0;
        last_ = clock_.nsecsElapsed();
        return gap;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

// CPU time of this process (user and system), in seconds.
inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory now, in MB.
inline double rss_mb()
{
    long pages = 0, resident = 0;
    if (FILE *file = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Runs the event loop until done() or timeout_ms, looking every 5 ms; false on time-out. The loop
// sleeps in between, as the application's own does, so that the CPU it takes is the window's.
template <typename Done>
bool spin_until(Done done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    bool result = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            result = true;
            loop.quit();
        } else if (clock.elapsed() > timeout_ms) {
            loop.quit();
        }
    });
    if (done())
        return true;
    check.start(5);
    loop.exec();
    return result;
}

// Runs the event loop for milliseconds.
inline void spin_for(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Raises the descriptor limit to at least wanted (the hard limit too, where this process may);
// gives the soft limit in force afterwards.
inline rlim_t raise_descriptor_limit(rlim_t wanted)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return limit.rlim_cur;
    rlimit raised{std::min(wanted, limit.rlim_max), limit.rlim_max};
    if (limit.rlim_max < wanted) {
        const rlimit both{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &both) == 0)
            return wanted;
    }
    setrlimit(RLIMIT_NOFILE, &raised);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// A blocking TCP connection to 127.0.0.1:port, or -1.
inline int connect_loopback(quint16 port, int receive_buffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool send_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The plain peer: a loopback TCP server of one accept thread and one blocking receive thread per
// client, counting what it receives, with none of the tool's work. Stop() ends every thread.
class PlainServer
{
public:
    PlainServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        ::listen(listener_, SOMAXCONN);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        accept_thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                std::lock_guard<std::mutex> lock(mutex_);
                clients_.push_back(client);
                ++accepted_;
                receivers_.emplace_back([this, client] {
                    char buffer[4096];
                    for (;;) {
                        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                        if (n <= 0)
                            break;
                        received_ += n;
                    }
                    ++ended_;
                });
            }
        });
    }
    ~PlainServer() { stop(); }
    quint16 port() const { return port_; }
    qint64 received() const { return received_; }
    int accepted() const { return accepted_; }
    int ended() const { return ended_; }
    void stop()
    {
        if (listener_ < 0)
            return;
        ::shutdown(listener_, SHUT_RDWR);
        accept_thread_.join();
        ::close(listener_);
        listener_ = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const int client : clients_)
            ::shutdown(client, SHUT_RDWR);
        for (auto &receiver : receivers_)
            receiver.join();
        for (const int client : clients_)
            ::close(client);
    }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread accept_thread_;
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> receivers_;
    std::atomic<qint64> received_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> ended_{0};
};

} // namespace load
