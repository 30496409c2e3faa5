// A small RAII layer over POSIX TCP and UDP sockets: one owner of each descriptor, shared by pointer.
#pragma once

#include <QByteArray>
#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <memory>
#include <vector>

// Ownership rule: a descriptor is closed only by the destructor, so whoever holds the object
// (usually through a std::shared_ptr) can use the descriptor safely. Other threads that want a
// blocked call to end use shutdown(), which wakes it without closing anything.

// An IPv4 address and port in the forms the log shows.
struct Ipv4Endpoint {
    QString ip;
    quint16 port = 0;

    QString text() const { return ip + QLatin1Char(':') + QString::number(port); }
};

// How one socket call ended.
struct IoStatus {
    enum Kind { Ok, Timeout, Closed, Failed };
    Kind kind = Ok;
    int error = 0; // errno, when Failed

    bool ok() const { return kind == Ok; }
    QString reason() const;
};

// The system's description of an errno value.
QString system_error_text(int error);

// Fills address from an address text and a port. An empty text means every local address; a text
// that is not in IPv4 form is looked up as a host name. False with reason set when it cannot be.
bool resolve_ipv4(const QString &host, qint64 port, sockaddr_in &address, QString *reason);

Ipv4Endpoint endpoint_of(const sockaddr_in &address);

// The longest accept queue the system grants (net.core.somaxconn; SOMAXCONN when it cannot be
// read). A listener asks for it, so that a burst of connections is queued rather than dropped.
int system_listen_backlog();

// How a failed accept is to be taken.
enum class AcceptFailure {
    // Out of descriptors or memory: the connection waits in the queue; retry once some are free.
    Shortage,
    // The connection broke before it was taken, or the network reported an error: take the next.
    Transient,
    // The listener itself is gone or unusable: no retry can succeed.
    Fatal,
};
AcceptFailure classify_accept_failure(int error);

class SocketHandle
{
public:
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;
    virtual ~SocketHandle();

    int fd() const { return fd_; }

    // Ends the connection both ways and wakes any thread blocked on this socket. Safe from any
    // thread while others use the socket; failures are ignored.
    void shutdown_both() noexcept;

    bool set_reuse_address(QString *reason);
    bool set_receive_timeout(int milliseconds, QString *reason);
    // Asks for the largest receive buffer the system grants (it caps the request at its limit), so
    // that a burst waits in the kernel instead of being dropped; a refusal leaves the default.
    void raise_receive_buffer();
    bool bind(const QString &host, qint64 port, QString *reason);
    bool local_endpoint(Ipv4Endpoint &endpoint) const;

protected:
    explicit SocketHandle(int fd) : fd_(fd) {}

private:
    const int fd_;
};

class TcpSocket final : public SocketHandle
{
public:
    // A new IPv4 stream socket, or nullptr with reason set.
    static std::unique_ptr<TcpSocket> create(QString *reason);
    explicit TcpSocket(int fd) : SocketHandle(fd) {}

    bool listen(int backlog, QString *reason);
    // Waits for one connection within the receive time-out.
    IoStatus accept(std::unique_ptr<TcpSocket> &client, Ipv4Endpoint &peer);
    // Connects within timeout_ms; the socket stays blocking afterwards.
    IoStatus connect(const sockaddr_in &address, int timeout_ms);
    // One receive of at most max_bytes; Closed when the peer has closed its side.
    IoStatus receive(QByteArray &data, int max_bytes);
    // The same into a buffer of the caller's; got is the number of bytes received.
    IoStatus receive(char *data, int max_bytes, int &got);
    // One receive of what has arrived, without waiting: Timeout when nothing has.
    IoStatus receive_ready(char *data, int max_bytes, int &got);
    // Sends all of data within timeout_ms in total; sent tells how much went out.
    IoStatus send_all(const QByteArray &data, int timeout_ms, qint64 *sent = nullptr);
    bool peer_endpoint(Ipv4Endpoint &endpoint) const;

private:
    IoStatus receive_with(char *data, int max_bytes, int &got, int flags);
};

// Datagrams taken from a socket in one go: their bytes one after another in one array (a flood
// of small datagrams then costs one allocation a batch, not one each), each with its sender.
struct UdpDatagramBatch {
    struct Item {
        int offset;
        int length;
        int source; // into sources
    };
    QByteArray bytes;
    std::vector<Item> items;
    std::vector<QString> sources; // the senders' "{ip}:{port}", one for each run from one sender
    const char *data(const Item &item) const { return bytes.constData() + item.offset; }
};

class UdpSocket final : public SocketHandle
{
public:
    static std::unique_ptr<UdpSocket> create(QString *reason);
    explicit UdpSocket(int fd) : SocketHandle(fd) {}

    // Waits for a datagram and takes it with the ones already queued behind it (up to max_count
    // in all, in order, appended to out), without waiting for more. Each holds at most max_bytes
    // (the rest of a longer one is dropped); an empty datagram has empty data. Ok with at least one
    // datagram; a wake-up by shutdown_both() is Closed. With drop counting on, dropped receives the
    // system's count of datagrams it dropped for this socket so far (it comes with each datagram
    // and is left alone when a datagram carries none).
    IoStatus receive_batch(UdpDatagramBatch &out, int max_count, int max_bytes, quint32 *dropped = nullptr);
    // Makes the system report with each datagram how many it dropped (SO_RXQ_OVFL).
    bool enable_drop_count(QString *reason);
    // The system's count of datagrams dropped for this socket right now, which also holds the
    // drops that came after the last datagram queued; false when the system does not say.
    bool dropped_count(quint32 &dropped) const;
    IoStatus send_to(const QByteArray &data, const sockaddr_in &address);

private:
    const QString &source_of(const sockaddr_in &address);

    // The last sender received from, whose text a stream from it shares, and receive_batch()'s
    // buffers (only the one receiving thread reads and writes these).
    in_addr_t last_sender_address_ = 0;
    in_port_t last_sender_port_ = 0;
    QString last_source_;
    std::vector<char> batch_data_;
    std::vector<char> batch_control_;
    std::vector<sockaddr_in> batch_addresses_;
    std::vector<iovec> batch_buffers_;
    std::vector<mmsghdr> batch_messages_;
    bool batch_ready_ = false; // every header is set for a call
};
