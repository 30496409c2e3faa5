// The one thread that receives for every accepted client of a server run, waiting on all their sockets at once.
#pragma once

#include "message/message_workers.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

// A thread per client would wake once per chunk each, and with hundreds of busy clients those
// wake-ups cost more than the receiving itself; one thread waiting on all the sockets (epoll)
// takes whatever is ready in one wake-up.
//
// Ownership: the receiver holds each watched client (and so its socket) until it has stopped
// watching it, so no descriptor it waits on can close under it. A client ends when its handler
// says so (closed by the peer, a failed receive, unlisted by a stop or a failed send); it is then
// no longer watched, unlisted, shut down and reported ended. The thread ends once it has been told
// that no client will be added any more and none is left, or as soon as the window has gone.
class TcpServerReceiver
{
public:
    // Receives once from a readable client; false when the client ends. buffer holds
    // kMessageReceiveSize bytes.
    using Handler = std::function<bool(TcpServerClient &client, char *buffer)>;
    // Runs on the receiver's thread once a client is no longer watched.
    using Ended = std::function<void(const std::shared_ptr<TcpServerClient> &client)>;
    // Runs before each wait; false once the receiver is to stop: the window has gone.
    using BeforeWait = std::function<bool()>;

    // Nullptr with reason set when the system gives no epoll or wake descriptor.
    static std::shared_ptr<TcpServerReceiver> create(QString *reason);
    ~TcpServerReceiver();
    TcpServerReceiver(const TcpServerReceiver &) = delete;
    TcpServerReceiver &operator=(const TcpServerReceiver &) = delete;

    // Starts the thread, which holds self until it ends.
    bool start(const std::shared_ptr<TcpServerReceiver> &self, Handler handler, Ended ended, BeforeWait before_wait,
               QString *reason);
    // Watches client from now on; false with reason when it cannot be (or the thread has ended).
    bool watch(const std::shared_ptr<TcpServerClient> &client, QString *reason);
    // No client will be added any more: the thread ends once the last one has ended.
    void finish();

private:
    TcpServerReceiver(int epoll_fd, int wake_fd) : epoll_fd_(epoll_fd), wake_fd_(wake_fd) {}
    void run(const Handler &handler, const Ended &ended, const BeforeWait &before_wait);
    void end(const std::shared_ptr<TcpServerClient> &client, const Ended &ended);

    const int epoll_fd_;
    const int wake_fd_;
    std::mutex mutex_;
    std::map<quint64, std::shared_ptr<TcpServerClient>> clients_;
    bool finishing_ = false;
    bool ended_ = false;
};
