// The server's receiving thread: one epoll wait over every accepted client's socket.
#include "message/tcp_server_receiver.h"

#include "message/socket.h"

#include <cerrno>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The wake descriptor's key; client ids start at 1.
constexpr quint64 kWakeKey = 0;
constexpr int kReadyAtOnce = 64;

} // namespace

std::shared_ptr<TcpServerReceiver> TcpServerReceiver::create(QString *reason)
{
    const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    const int wake_fd = epoll_fd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    if (epoll_fd < 0 || wake_fd < 0 || ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake) != 0) {
        if (reason)
            *reason = system_error_text(errno);
        if (wake_fd >= 0)
            ::close(wake_fd);
        if (epoll_fd >= 0)
            ::close(epoll_fd);
        return nullptr;
    }
    return std::shared_ptr<TcpServerReceiver>(new TcpServerReceiver(epoll_fd, wake_fd));
}

TcpServerReceiver::~TcpServerReceiver()
{
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

bool TcpServerReceiver::start(const std::shared_ptr<TcpServerReceiver> &self, Handler handler, Ended ended,
                              BeforeWait before_wait, QString *reason)
{
    return start_detached(
        [self, handler = std::move(handler), ended = std::move(ended), before_wait = std::move(before_wait)] {
            self->run(handler, ended, before_wait);
        },
        reason);
}

bool TcpServerReceiver::watch(const std::shared_ptr<TcpServerClient> &client, QString *reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
        if (reason)
            *reason = system_error_text(ECANCELED);
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = client->id;
    // Listed in the map first: the thread may find the socket ready before this call returns.
    clients_.emplace(client->id, client);
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, client->socket->fd(), &event) != 0) {
        if (reason)
            *reason = system_error_text(errno);
        clients_.erase(client->id);
        return false;
    }
    return true;
}

void TcpServerReceiver::finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void TcpServerReceiver::end(const std::shared_ptr<TcpServerClient> &client, const Ended &ended)
{
    // Taken off the wait while this thread still holds the socket, so the descriptor is never
    // closed while it is watched.
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client->socket->fd(), nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(client->id);
    }
    ended(client);
}

void TcpServerReceiver::run(const Handler &handler, const Ended &ended, const BeforeWait &before_wait)
{
    std::vector<epoll_event> events(kReadyAtOnce);
    std::vector<std::shared_ptr<TcpServerClient>> ready;
    char buffer[kMessageReceiveSize];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finishing_ && clients_.empty()) {
                ended_ = true;
                break;
            }
        }
        if (!before_wait())
            break;
        const int n = ::epoll_wait(epoll_fd_, events.data(), kReadyAtOnce, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Cannot happen with a valid epoll descriptor; every client ends rather than hangs.
            message_trace(QStringLiteral("Receive client data error: %1").arg(system_error_text(errno)));
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int i = 0; i < n; ++i) {
                const quint64 key = events[size_t(i)].data.u64;
                if (key == kWakeKey) {
                    quint64 count;
                    [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
                    continue;
                }
                const auto found = clients_.find(key);
                if (found != clients_.end())
                    ready.push_back(found->second);
            }
        }
        for (const auto &client : ready) {
            if (!handler(*client, buffer))
                end(client, ended);
        }
        // Not held across the wait: an ended client's descriptor closes now.
        ready.clear();
    }
    // Leaving for any other reason than the last client's end: what is still watched ends now.
    std::map<quint64, std::shared_ptr<TcpServerClient>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        left.swap(clients_);
    }
    for (const auto &entry : left) {
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, entry.second->socket->fd(), nullptr);
        ended(entry.second);
    }
}
