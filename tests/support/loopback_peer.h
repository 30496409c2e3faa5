#pragma once

#include <QByteArray>
#include <QString>

// Real peers for the message tab's tests, on 127.0.0.1 only, with plain blocking POSIX sockets.
namespace corvane_test {

// A TCP connection made by the test.
class TcpPeer
{
public:
    TcpPeer() = default;
    ~TcpPeer();
    TcpPeer(const TcpPeer &) = delete;
    TcpPeer &operator=(const TcpPeer &) = delete;
    TcpPeer(TcpPeer &&other) noexcept;

    // Connects to 127.0.0.1:port; receive_buffer > 0 sets a small receive buffer first.
    bool connect_to(quint16 port, int receive_buffer = 0);
    // Takes over an accepted descriptor.
    void adopt(int fd);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    quint16 local_port() const;
    quint16 peer_port() const;
    QString local_text() const; // "127.0.0.1:{port}"

    bool send_all(const QByteArray &data);
    // Reads until count bytes have come, the peer closed, or timeout_ms passed.
    QByteArray read_exactly(int count, int timeout_ms = 30000);
    // True when the peer's close (end of stream or reset) is seen within timeout_ms.
    bool wait_closed(int timeout_ms);
    void close();
    // Closes with a reset instead of an orderly end.
    void reset();

private:
    int fd_ = -1;
};

// A TCP listener on 127.0.0.1 with a system-chosen port.
class TcpListener
{
public:
    explicit TcpListener(int backlog = 5);
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    bool is_open() const { return fd_ >= 0; }
    quint16 port() const { return port_; }
    // Waits up to timeout_ms for one connection.
    bool accept(TcpPeer &peer, int timeout_ms = 30000);

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A UDP socket bound to 127.0.0.1 with a system-chosen port.
class UdpPeer
{
public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    bool is_open() const { return fd_ >= 0; }
    quint16 port() const { return port_; }
    QString text() const; // "127.0.0.1:{port}"
    bool send_to(quint16 port, const QByteArray &data);
    // One datagram within timeout_ms; false on time-out.
    bool receive(QByteArray &data, int timeout_ms = 30000);

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
quint16 unused_tcp_port();
quint16 unused_udp_port();

} // namespace corvane_test
