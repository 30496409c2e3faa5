/*
 * Blocking IPv4 loopback sockets for tests, with poll putting a time limit on reads and accepts,
 * though not on connects and sends. TcpListener::accept hands each accepted descriptor to a
 * TcpPeer, which owns and closes it from then on. A descriptor of -1 means no socket, and a
 * constructor that fails leaves that state behind. Listeners and UDP peers bind to port 0 and read
 * back the port the system chose.
 */
#include "loopback_peer.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane_test {
namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 bound_port(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// End of stream and socket errors also count as ready, so true means that recv will not block, not
// that bytes have come.
bool wait_readable(int fd, int timeout_ms)
{
    pollfd waiter{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&waiter, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

int remaining(const QElapsedTimer &clock, int timeout_ms)
{
    // Clamped because poll takes a negative timeout as no limit: 30500 ms elapsed of 30000 gives
    // 0, a single check, instead of -500.
    return static_cast<int>(std::max<qint64>(0, timeout_ms - clock.elapsed()));
}

} // namespace

TcpPeer::~TcpPeer()
{
    close();
}

TcpPeer::TcpPeer(TcpPeer &&other) noexcept : fd_(other.fd_)
{
    // The source gives up the descriptor, or its destructor would close the one now held here.
    other.fd_ = -1;
}

bool TcpPeer::connect_to(quint16 port, int receive_buffer)
{
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // Must come before connect, because TCP settles its window scaling during the handshake.
    if (receive_buffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

void TcpPeer::adopt(int fd)
{
    close();
    fd_ = fd;
}

quint16 TcpPeer::local_port() const
{
    return fd_ >= 0 ? bound_port(fd_) : 0;
}

quint16 TcpPeer::peer_port() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

QString TcpPeer::local_text() const
{
    return QStringLiteral("127.0.0.1:%1").arg(local_port());
}

bool TcpPeer::send_all(const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        // send may take only part of the data: if 4 of 10 bytes go, the next round sends 6 from
        // offset 4. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd_, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray TcpPeer::read_exactly(int count, int timeout_ms)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.size() < count && wait_readable(fd_, remaining(clock, timeout_ms))) {
        char buffer[65536];
        // Asks only for what is missing, so later bytes stay in the socket for the next call: with
        // 7 of 10 held, at most 3 are read.
        const ssize_t n = ::recv(fd_, buffer, std::min<size_t>(sizeof buffer, size_t(count - out.size())), 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<int>(n));
    }
    // May be short after a close, an error or a time-out; callers tell by the size.
    return out;
}

bool TcpPeer::wait_closed(int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // Data that arrives before the close is read and dropped, so read what matters first.
    while (wait_readable(fd_, remaining(clock, timeout_ms))) {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

void TcpPeer::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TcpPeer::reset()
{
    if (fd_ < 0)
        return;
    // Linger on with zero seconds makes close discard unsent data and send a reset.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    close();
}

TcpListener::TcpListener(int backlog)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd_, backlog) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = bound_port(fd_);
}

TcpListener::~TcpListener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TcpListener::accept(TcpPeer &peer, int timeout_ms)
{
    if (!wait_readable(fd_, timeout_ms))
        return false;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    // Closes whatever connection peer held before; when accept fails, peer keeps it.
    peer.adopt(fd);
    return true;
}

UdpPeer::UdpPeer()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = bound_port(fd_);
}

UdpPeer::~UdpPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString UdpPeer::text() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

bool UdpPeer::send_to(quint16 port, const QByteArray &data)
{
    const sockaddr_in address = loopback(port);
    return ::sendto(fd_, data.constData(), static_cast<size_t>(data.size()), 0,
                    reinterpret_cast<const sockaddr *>(&address), sizeof address) == data.size();
}

bool UdpPeer::receive(QByteArray &data, int timeout_ms)
{
    if (!wait_readable(fd_, timeout_ms))
        return false;
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut off. An
    // empty datagram still returns true, with data empty.
    data.resize(65536);
    const ssize_t n = ::recv(fd_, data.data(), static_cast<size_t>(data.size()), 0);
    if (n < 0)
        return false;
    data.resize(static_cast<int>(n));
    return true;
}

namespace {

// Returns 0 on failure. The type matters because TCP and UDP ports are separate, and nothing
// reserves the port once it is returned.
quint16 unused_port(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        port = bound_port(fd);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace

quint16 unused_tcp_port()
{
    return unused_port(SOCK_STREAM);
}

quint16 unused_udp_port()
{
    return unused_port(SOCK_DGRAM);
}

} // namespace corvane_test
