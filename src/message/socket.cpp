// The RAII layer over POSIX TCP and UDP sockets.
#include "message/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Splits a count of milliseconds into whole seconds and the microseconds left over: 1500 gives
// tv_sec 1 and tv_usec 500000, and 500 gives 0 and 500000. A value of 0 gives an all-zero timeval,
// which SO_RCVTIMEO takes as no time limit at all.
timeval to_timeval(int milliseconds)
{
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

// Groups the errno values that mean "not now" rather than "broken". A blocking receive or accept
// whose SO_RCVTIMEO runs out also ends with EAGAIN, which is why the callers turn a true result
// into IoStatus::Timeout.
bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

// Takes the errno value as an argument, so the caller reads it before any other system call can
// overwrite it.
IoStatus failed(int error)
{
    return {IoStatus::Failed, error};
}

void set_reason(QString *reason, const QString &text)
{
    // A null reason means the caller does not want the text, so every method here can pass its own
    // pointer on unchecked.
    if (reason)
        *reason = text;
}

// Returns the raw descriptor, or a negative value with reason set. The caller must put the
// descriptor into a socket object, as the two create() methods do, since nothing closes it until
// then.
int new_socket(int type, QString *reason)
{
    // Close-on-exec: the tool starts child processes (socat, ip) that must not inherit sockets.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        set_reason(reason, system_error_text(errno));
    return fd;
}

} // namespace

QString system_error_text(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    // The text may lie in the local buffer, so it is copied into the QString before the buffer
    // goes out of scope.
    return QString::fromLocal8Bit(text);
}

QString IoStatus::reason() const
{
    // Only Failed looks at error; the other kinds have fixed texts, and Ok gives a null string.
    // The return after the switch covers a kind outside the enum.
    switch (kind) {
    case Ok: return QString();
    case Timeout: return QStringLiteral("timed out");
    case Closed: return QStringLiteral("connection closed");
    case Failed: return system_error_text(error);
    }
    return QString();
}

// Tries the cheap answers first: the empty text, then the numeric forms, and only then a name
// lookup, which can block the calling thread. Address is written to before the outcome is known,
// so its contents count only when the result is true.
bool resolve_ipv4(const QString &host, qint64 port, sockaddr_in &address, QString *reason)
{
    // The range is checked on the wide type before the cast to quint16 below, where 65536 would
    // otherwise wrap to port 0. Port 0 itself is allowed and lets the system choose one on bind.
    if (port < 0 || port > 65535) {
        set_reason(reason, QStringLiteral("port must be 0-65535"));
        return false;
    }
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    if (host.isEmpty()) {
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    const QByteArray host_bytes = host.toUtf8();
    // The C functions below stop at the first null byte, so a text with one inside would be
    // resolved by its front part only.
    if (host_bytes.contains('\0')) {
        set_reason(reason, QStringLiteral("embedded null character in address"));
        return false;
    }
    // inet_aton stops at the first blank and takes "127.0.0.1 x" for 127.0.0.1; the exact forms
    // that the name lookup accepts hold no blank, nor does any host name, so such a text names
    // nothing and is refused without a lookup.
    for (const char c : host_bytes) {
        // The range from tab to carriage return covers the codes 9 to 13, which with the space are
        // the blanks of the C locale.
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            set_reason(reason, QString::fromLocal8Bit(gai_strerror(EAI_NONAME)));
            return false;
        }
    }
    if (::inet_aton(host_bytes.constData(), &address.sin_addr) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host_bytes.constData(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // getaddrinfo returns its own error codes, with their own texts; errno holds the cause
        // only for EAI_SYSTEM.
        set_reason(reason, rc == EAI_SYSTEM ? system_error_text(errno) : QString::fromLocal8Bit(gai_strerror(rc)));
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    // Uses the first result only. The hints limit results to AF_INET, which makes the cast valid,
    // and the address must be copied out before the list is freed.
    address.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

namespace {

// A whole number from a file of /proc/sys, or fallback.
int proc_sys_number(const char *path, int fallback)
{
    // The "e" in the mode opens the file close-on-exec, the same rule new_socket() follows for
    // sockets.
    FILE *file = std::fopen(path, "re");
    if (!file)
        return fallback;
    long value = 0;
    const bool read = std::fscanf(file, "%ld", &value) == 1;
    std::fclose(file);
    // An unreadable, zero or negative number gives the fallback, so the caller gets a positive
    // value as long as its fallback is positive.
    if (!read || value <= 0)
        return fallback;
    // Clamps before narrowing, because a long above the int range would not survive the cast.
    return static_cast<int>(std::min<long>(value, std::numeric_limits<int>::max()));
}

} // namespace

int system_listen_backlog()
{
    return proc_sys_number("/proc/sys/net/core/somaxconn", SOMAXCONN);
}

AcceptFailure classify_accept_failure(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::Shortage;
    // Linux hands pending network errors of the new connection to accept; the listener is fine.
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
    case EINTR:
        return AcceptFailure::Transient;
    default:
        // Anything not listed, such as EBADF or EINVAL, is taken as a fault of the listener
        // itself, so a new errno value must be added above if accepting should go on after it.
        return AcceptFailure::Fatal;
    }
}

Ipv4Endpoint endpoint_of(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {QString::fromLatin1(text), ntohs(address.sin_port)};
}

SocketHandle::~SocketHandle()
{
    ::close(fd_);
}

void SocketHandle::shutdown_both() noexcept
{
    ::shutdown(fd_, SHUT_RDWR);
}

// Has to be called before bind(), since the option affects the address check made there.
bool SocketHandle::set_reuse_address(QString *reason)
{
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0)
        return true;
    set_reason(reason, system_error_text(errno));
    return false;
}

// The limit holds for each blocking call separately, and accept on a listening socket obeys it
// too. When it runs out, accept(), receive() and receive_batch() report Timeout.
bool SocketHandle::set_receive_timeout(int milliseconds, QString *reason)
{
    const timeval tv = to_timeval(milliseconds);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0)
        return true;
    set_reason(reason, system_error_text(errno));
    return false;
}

void SocketHandle::raise_receive_buffer()
{
    const int wanted = 64 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
}

// Resolves host by the rules of resolve_ipv4(), so an empty host binds to every local address and
// a name may cost a blocking lookup. After binding to port 0, local_endpoint() tells which port
// was given.
bool SocketHandle::bind(const QString &host, qint64 port, QString *reason)
{
    sockaddr_in address{};
    if (!resolve_ipv4(host, port, address, reason))
        return false;
    if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    set_reason(reason, system_error_text(errno));
    return false;
}

bool SocketHandle::local_endpoint(Ipv4Endpoint &endpoint) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The family is checked because the bytes are about to be read as an IPv4 address; endpoint is
    // left alone on failure.
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sin_family != AF_INET)
        return false;
    endpoint = endpoint_of(address);
    return true;
}

std::unique_ptr<TcpSocket> TcpSocket::create(QString *reason)
{
    const int fd = new_socket(SOCK_STREAM, reason);
    if (fd < 0)
        return nullptr;
    // From here the object owns the descriptor and its destructor closes it.
    return std::make_unique<TcpSocket>(fd);
}

bool TcpSocket::listen(int backlog, QString *reason)
{
    if (::listen(fd(), backlog) == 0)
        return true;
    set_reason(reason, system_error_text(errno));
    return false;
}

// Writes client and peer only on success, so after a Timeout or a failure they still hold what the
// caller put there. The error of a Failed status is the plain errno value, in the form
// classify_accept_failure() takes.
IoStatus TcpSocket::accept(std::unique_ptr<TcpSocket> &client, Ipv4Endpoint &peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd_client;
    do {
        // accept4 sets close-on-exec in the same step that creates the descriptor, which leaves no
        // gap in which a child process could inherit it. A signal only restarts the wait.
        fd_client = ::accept4(fd(), reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC);
    } while (fd_client < 0 && errno == EINTR);
    if (fd_client < 0)
        return would_block(errno) ? IoStatus{IoStatus::Timeout, 0} : failed(errno);
    client = std::make_unique<TcpSocket>(fd_client);
    peer = endpoint_of(address);
    return {};
}

// Makes the socket non-blocking for the attempt, waits with poll for it to finish and then puts
// the saved flags back. A plain blocking connect would wait as long as the system's own retries
// last.
IoStatus TcpSocket::connect(const sockaddr_in &address, int timeout_ms)
{
    const int flags = ::fcntl(fd(), F_GETFL);
    if (flags < 0 || ::fcntl(fd(), F_SETFL, flags | O_NONBLOCK) < 0)
        return failed(errno);
    IoStatus status;
    // A connect that succeeds at once skips the wait, and status keeps its default of Ok.
    if (::connect(fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            status = failed(errno);
        } else {
            pollfd waiter{fd(), POLLOUT, 0};
            int rc;
            // The deadline is fixed once, so signals cannot stretch the wait: with 5000 ms and an
            // interruption after 2000, the next poll gets about 3000.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
            do {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // Clamped at 0 because poll takes a negative time-out as waiting forever.
                rc = ::poll(&waiter, 1, static_cast<int>(std::max<qint64>(0, left.count())));
            } while (rc < 0 && errno == EINTR);
            if (rc < 0) {
                status = failed(errno);
            } else if (rc == 0) {
                // A connect that runs out of time is Failed with ETIMEDOUT, not IoStatus::Timeout,
                // so callers that test for Timeout will not see it here.
                status = failed(ETIMEDOUT);
            } else {
                // Poll returning only says that the attempt is over, not that it worked; SO_ERROR
                // holds its real result, with 0 for success.
                int error = 0;
                socklen_t length = sizeof error;
                if (::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
                if (error != 0)
                    status = failed(error);
            }
        }
    }
    ::fcntl(fd(), F_SETFL, flags);
    return status;
}

IoStatus TcpSocket::receive(QByteArray &data, int max_bytes)
{
    // Grows to the full size to receive into and then shrinks to what came, so data is empty after
    // a Timeout, a Closed or a failure.
    data.resize(max_bytes);
    int got = 0;
    const IoStatus status = receive(data.data(), max_bytes, got);
    data.resize(got);
    return status;
}

IoStatus TcpSocket::receive(char *data, int max_bytes, int &got)
{
    return receive_with(data, max_bytes, got, 0);
}

IoStatus TcpSocket::receive_ready(char *data, int max_bytes, int &got)
{
    // MSG_DONTWAIT applies to this call alone; the socket stays blocking for receive().
    return receive_with(data, max_bytes, got, MSG_DONTWAIT);
}

// Sets got on every path, to 0 unless bytes arrived. max_bytes must be above 0: a receive of no
// bytes also returns 0, which is read as the peer's close.
IoStatus TcpSocket::receive_with(char *data, int max_bytes, int &got, int flags)
{
    got = 0;
    ssize_t n;
    do {
        n = ::recv(fd(), data, static_cast<size_t>(max_bytes), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        return would_block(error) ? IoStatus{IoStatus::Timeout, 0} : failed(error);
    }
    got = static_cast<int>(n);
    if (n == 0)
        return {IoStatus::Closed, 0};
    return {};
}

IoStatus TcpSocket::send_all(const QByteArray &data, int timeout_ms, qint64 *sent)
{
    // Non-blocking sends and one deadline for the whole payload: the socket may take only part
    // of it at a time, and the rest must follow or the failure be reported.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    qint64 done = 0;
    IoStatus status;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t n = ::send(fd(), data.constData() + done, static_cast<size_t>(data.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // Of 10000 bytes the socket may take 6000; the next round then starts at offset 6000
            // with 4000 left. Empty data never enters the loop and is Ok with 0 sent.
            done += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (!would_block(errno)) {
            status = failed(errno);
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline is looked at only when the socket takes no more, so a payload that keeps
        // moving is not cut off by it.
        if (left.count() <= 0) {
            status = {IoStatus::Timeout, 0};
            break;
        }
        pollfd waiter{fd(), POLLOUT, 0};
        // The result 0 needs no branch: the loop tries one more send and, if that still cannot
        // proceed, finds the deadline passed.
        const int rc = ::poll(&waiter, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno != EINTR) {
            status = failed(errno);
            break;
        }
    }
    // Set on failure as well, so the caller can tell how much of the payload the system had
    // accepted.
    if (sent)
        *sent = done;
    return status;
}

bool TcpSocket::peer_endpoint(Ipv4Endpoint &endpoint) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd(), reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sin_family != AF_INET)
        return false;
    endpoint = endpoint_of(address);
    return true;
}

std::unique_ptr<UdpSocket> UdpSocket::create(QString *reason)
{
    const int fd = new_socket(SOCK_DGRAM, reason);
    if (fd < 0)
        return nullptr;
    return std::make_unique<UdpSocket>(fd);
}

// Builds the text only when the sender changes. A steady stream from one sender compares two
// numbers per datagram, and the returned string shares its data with earlier copies, which
// receive_batch() relies on. The reference holds until the next call.
const QString &UdpSocket::source_of(const sockaddr_in &address)
{
    if (last_source_.isNull() || address.sin_addr.s_addr != last_sender_address_ ||
        address.sin_port != last_sender_port_) {
        last_source_ = endpoint_of(address).text();
        last_sender_address_ = address.sin_addr.s_addr;
        last_sender_port_ = address.sin_port;
    }
    return last_source_;
}

IoStatus UdpSocket::receive_batch(UdpDatagramBatch &out, int max_count, int max_bytes, quint32 *dropped)
{
    constexpr size_t kControlSize = CMSG_SPACE(sizeof(quint32));
    const auto count = size_t(std::max(1, max_count));
    const auto size = size_t(std::max(0, max_bytes));
    // The buffers are kept between calls and rebuilt only when the counts or sizes differ, so a
    // caller that passes the same limits each time allocates them once.
    if (batch_messages_.size() != count || batch_data_.size() != count * size) {
        batch_data_.assign(count * size, 0);
        batch_control_.assign(count * kControlSize + alignof(cmsghdr), 0);
        batch_addresses_.assign(count, sockaddr_in{});
        batch_buffers_.assign(count, iovec{});
        batch_messages_.assign(count, mmsghdr{});
        // The control buffers, aligned as cmsghdr wants them.
        char *control = batch_control_.data();
        // Moves up to the next aligned address: with an alignment of 8 and an address that leaves
        // 3, it adds 5. The outer remainder turns 8 into 0 when the start is already aligned. The
        // extra alignof(cmsghdr) bytes assigned above make room for this shift.
        control += (alignof(cmsghdr) - reinterpret_cast<quintptr>(control) % alignof(cmsghdr)) % alignof(cmsghdr);
        for (size_t i = 0; i < count; ++i) {
            // The headers hold raw pointers into the other vectors, so none of those may be
            // resized without running this whole block again.
            batch_buffers_[i] = iovec{batch_data_.data() + i * size, size};
            msghdr &message = batch_messages_[i].msg_hdr;
            message.msg_name = &batch_addresses_[i];
            message.msg_iov = &batch_buffers_[i];
            message.msg_iovlen = 1;
            message.msg_control = control + i * kControlSize;
        }
        batch_ready_ = false;
    }
    // What the system changes in the headers it fills, set anew for all of them only once: after
    // a call, only the ones that call filled are (a stream fills one per call).
    const auto ready = [&](size_t i) {
        msghdr &message = batch_messages_[i].msg_hdr;
        message.msg_namelen = sizeof(sockaddr_in);
        message.msg_controllen = kControlSize;
        message.msg_flags = 0;
        batch_messages_[i].msg_len = 0;
    };
    if (!batch_ready_) {
        for (size_t i = 0; i < count; ++i)
            ready(i);
        batch_ready_ = true;
    }
    int n;
    do {
        // Blocks (up to the socket's receive time-out) for the first only.
        n = ::recvmmsg(fd(), batch_messages_.data(), static_cast<unsigned int>(count), MSG_WAITFORONE, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        return would_block(error) ? IoStatus{IoStatus::Timeout, 0} : failed(error);
    }
    size_t taken = 0;
    size_t total = 0;
    for (size_t i = 0; i < size_t(n); ++i)
        total += std::min<size_t>(batch_messages_[i].msg_len, size);
    out.bytes.reserve(out.bytes.size() + int(total));
    out.items.reserve(out.items.size() + size_t(n));
    for (size_t i = 0; i < size_t(n); ++i) {
        msghdr &message = batch_messages_[i].msg_hdr;
        const auto length = std::min<size_t>(batch_messages_[i].msg_len, size);
        // A wake-up by shutdown reads 0 bytes without a sender; an empty datagram has one.
        if (length == 0 && message.msg_namelen == 0)
            break;
        const QString &source = source_of(batch_addresses_[i]);
        // Compares shared data instead of characters. Senders A, A, B, A give three entries, with
        // the items pointing at 0, 0, 1 and 2.
        if (out.sources.empty() || !out.sources.back().isSharedWith(source))
            out.sources.push_back(source);
        // The offset is the size before the append below, so these two lines must stay in this
        // order. Offsets rather than pointers stay valid when bytes is reallocated.
        out.items.push_back({int(out.bytes.size()), int(length), int(out.sources.size()) - 1});
        out.bytes.append(batch_data_.data() + i * size, int(length));
        ++taken;
        if (dropped) {
            for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                // The count is a running total, so each datagram overwrites the one before and the
                // last one that carries a count decides.
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL)
                    std::memcpy(dropped, CMSG_DATA(header), sizeof *dropped);
            }
        }
    }
    // Runs over all n filled headers, including any at which the loop above stopped early, which
    // keeps batch_ready_ true for the next call.
    for (size_t i = 0; i < size_t(n); ++i)
        ready(i);
    return taken > 0 ? IoStatus{} : IoStatus{IoStatus::Closed, 0};
}

bool UdpSocket::dropped_count(quint32 &dropped) const
{
    quint32 info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // The system writes back how many bytes it filled in; if these end before the drop entry, that
    // entry is still the initial 0 and must not pass for a count.
    if (::getsockopt(fd(), SOL_SOCKET, SO_MEMINFO, info, &length) != 0 || length <= SK_MEMINFO_DROPS * sizeof(quint32))
        return false;
    dropped = info[SK_MEMINFO_DROPS];
    return true;
}

// Needed before receive_batch() can fill in its dropped argument, since the count comes as a
// control message only with this option on.
bool UdpSocket::enable_drop_count(QString *reason)
{
    const int on = 1;
    if (::setsockopt(fd(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0)
        return true;
    set_reason(reason, system_error_text(errno));
    return false;
}

IoStatus UdpSocket::send_to(const QByteArray &data, const sockaddr_in &address)
{
    ssize_t n;
    do {
        // A datagram goes out whole or not at all, so there is no remainder to send as in
        // send_all().
        n = ::sendto(fd(), data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return failed(errno);
    return {};
}
