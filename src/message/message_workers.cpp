// The socket workers' event gate and relay, the server's client list, threads and the trace line.
#include "message/message_workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimerEvent>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <system_error>
#include <thread>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

void MessageEventGate::attach(QObject *relay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    relay_ = relay;
}

bool MessageEventGate::post(const MessageWorkerControl *control, Event event, qint64 weight, int items)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_ || !relay_ || (control && control->retired.load()))
        return false;
    waiting_.push_back({std::move(event), weight, items});
    waiting_weight_ += weight;
    // One wake-up for a run of events: the GUI thread then runs all that wait.
    wake_locked();
    return true;
}

void MessageEventGate::wake_locked(bool more_taken)
{
    if (wake_posted_ || (waiting_.empty() && !more_taken) || !relay_)
        return;
    wake_posted_ = true;
    QCoreApplication::postEvent(relay_, new QEvent(QEvent::Type(MessageEventRelay::wake_event_type())));
}

bool MessageEventGate::wait_for_room(const std::function<bool()> &give_up)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!window_)
                return false;
            if (waiting_weight_ <= kBacklogLimit)
                return true;
            room_.wait_for(lock, std::chrono::milliseconds(50));
            if (!window_)
                return false;
            if (waiting_weight_ <= kBacklogLimit)
                return true;
        }
        // Asked without the gate's lock: it may take the locks of the worker's own session.
        if (give_up && give_up())
            return false;
    }
}

qint64 MessageEventGate::waiting_weight()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_weight_;
}

bool MessageEventGate::with_window(const std::function<void(EnhancedVorizuZovivede &)> &action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_)
        return false;
    action(*window_);
    return true;
}

void MessageEventGate::retire(MessageWorkerControl &control)
{
    std::lock_guard<std::mutex> lock(mutex_);
    control.retired.store(true);
}

void MessageEventGate::run_waiting()
{
    run(-1, false);
}

MessageEventGate::Ran MessageEventGate::run_slice(bool paced)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_posted_ = false;
    }
    return run(kSliceMs, paced);
}

void MessageEventGate::hold_wakes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_posted_ = true;
}

void MessageEventGate::credit(qint64 &ran_weight)
{
    if (ran_weight == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_weight_ -= ran_weight;
    ran_weight = 0;
    if (waiting_weight_ <= kBacklogLimit)
        room_.notify_all();
}

MessageEventGate::Ran MessageEventGate::run(qint64 budget_ms, bool paced)
{
    // Only those waiting now, so that a fast sender cannot keep the GUI thread here for ever. They
    // are taken in one go (the workers post meanwhile without waiting for the GUI thread); an
    // event may flush the queue itself (stop, disconnect), and that flush runs the taken ones
    // first, so the order holds. Their weight is given back every few events.
    constexpr int kCreditEvery = 64;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!window_)
            return {};
        if (taken_.empty())
            taken_.swap(waiting_);
        else
            std::move(waiting_.begin(), waiting_.end(), std::back_inserter(taken_));
        waiting_.clear();
    }
    QElapsedTimer clock;
    clock.start();
    qint64 ran_weight = 0;
    int uncredited = 0;
    Ran ran;
    while (!taken_.empty() && !closed_) {
        if (budget_ms >= 0 && ran.events > 0 && clock.elapsed() >= budget_ms)
            break;
        Waiting next = std::move(taken_.front());
        taken_.pop_front();
        ran.events += std::max(1, next.items);
        if (next.weight > 0) {
            ran.weight += next.weight;
            ran_weight += next.weight;
            if (++uncredited >= kCreditEvery) {
                credit(ran_weight);
                uncredited = 0;
            }
        }
        next.event(*window_);
    }
    credit(ran_weight);
    if (ran.events > 0 && !closed_ && after_run_)
        after_run_(*window_, paced);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool more_taken = !taken_.empty() && !closed_;
    wake_locked(more_taken);
    ran.all = !more_taken;
    return ran;
}

void MessageEventGate::close()
{
    std::deque<Waiting> dropped, dropped_taken;
    closed_ = true;
    after_run_ = nullptr;
    dropped_taken.swap(taken_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        relay_ = nullptr;
        window_ = nullptr;
        dropped.swap(waiting_);
        waiting_weight_ = 0;
        room_.notify_all();
    }
}

MessageEventRelay::MessageEventRelay(const std::shared_ptr<MessageEventGate> &gate, QObject *parent)
    : QObject(parent), gate_(gate)
{
}

int MessageEventRelay::wake_event_type()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void MessageEventRelay::customEvent(QEvent *event)
{
    if (event->type() != wake_event_type() || timer_.isActive())
        return;
    const qint64 since = last_run_.isValid() ? last_run_.elapsed() : period_ms_;
    if (since >= period_ms_)
        run();
    else
        timer_.start(int(period_ms_ - since), Qt::PreciseTimer, this);
}

void MessageEventRelay::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer_.timerId())
        return QObject::timerEvent(event);
    timer_.stop();
    run();
}

void MessageEventRelay::run()
{
    // The flow's rate: the events of this run over the time since the last one began (a burst
    // after a quiet spell is no flood by itself).
    const qint64 since = last_run_.isValid() ? last_run_.elapsed() : kMessageTricklePeriodMs;
    const QElapsedTimer previous = last_run_;
    last_run_.start();
    const auto gate = gate_.lock();
    if (!gate)
        return;
    const MessageEventGate::Ran ran = gate->run_slice(!flood_);
    const double span_ms = double(std::max<qint64>(since + last_run_.elapsed(), 1));
    const double rate = double(ran.events) / span_ms;
    if (!ran.all || rate >= kMessageFloodRate) {
        flood_ = true;
        const double bytes_per_ms = double(ran.weight) / span_ms;
        const bool small = bytes_per_ms * kMessageSmallFloodPeriodMs <= double(MessageEventGate::kBacklogLimit / 8);
        period_ms_ = small ? kMessageSmallFloodPeriodMs : kMessageEventPeriodMs;
    } else if (!flood_ || rate < kMessageTrickleRate) {
        flood_ = false;
        const bool stream =
            rate >= kMessageStreamRate || (period_ms_ == kMessageStreamPeriodMs && rate >= kMessageStreamEndRate);
        period_ms_ = stream ? kMessageStreamPeriodMs : kMessageTricklePeriodMs;
    }
    // Cut short by its slice: the rest goes on at the next wake-up, without waiting for a period.
    if (!ran.all) {
        last_run_.invalidate();
        return;
    }
    // The run armed by the last one found nothing: the flow has paused, and the next event is
    // timed from the last run that ran any.
    if (ran.events == 0) {
        last_run_ = previous;
        return;
    }
    timer_.start(period_ms_, Qt::PreciseTimer, this);
    gate->hold_wakes();
}

// Finishes the server's sends on a thread of its own, for every client at once: non-blocking
// sends to whichever sockets have room, one poll over all of them in between.
class TcpServerSender
{
public:
    TcpServerSender() = default;
    TcpServerSender(const TcpServerSender &) = delete;
    TcpServerSender &operator=(const TcpServerSender &) = delete;

    // Clients that got a first payload waiting; starts the thread when none runs.
    void hand_over(std::vector<std::shared_ptr<TcpServerClient>> clients, const std::shared_ptr<TcpClientList> &list,
                   const std::shared_ptr<TcpServerSender> &self);
    // The server stopped: what waits is dropped and the thread ends.
    void stop();
    size_t busy();

private:
    void run(const std::shared_ptr<TcpClientList> &list);
    // Gives client's socket what it takes now; false when the client is done with (all sent, or
    // dropped). Sets drop when the client is to be dropped.
    static bool service(TcpServerClient &client, std::chrono::steady_clock::time_point now,
                        std::chrono::steady_clock::time_point &next_deadline, bool &drop);
    void wake_locked();

    std::mutex mutex_;
    std::vector<std::shared_ptr<TcpServerClient>> incoming_;
    size_t busy_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    int wake_fd_ = -1;
};

void TcpServerSender::wake_locked()
{
    if (wake_fd_ >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
}

void TcpServerSender::hand_over(std::vector<std::shared_ptr<TcpServerClient>> clients,
                                const std::shared_ptr<TcpClientList> &list, const std::shared_ptr<TcpServerSender> &self)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    incoming_.insert(incoming_.end(), std::make_move_iterator(clients.begin()), std::make_move_iterator(clients.end()));
    if (running_) {
        wake_locked();
        return;
    }
    // Without an eventfd (no descriptor free) the thread looks for new work every few ms instead.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    running_ = true;
    QString reason;
    if (!start_detached([self, list] { self->run(list); }, &reason)) {
        running_ = false;
        if (wake_fd_ >= 0)
            ::close(wake_fd_);
        wake_fd_ = -1;
        // No thread: these clients cannot be served, which is a failed send for each of them.
        std::vector<std::shared_ptr<TcpServerClient>> failed;
        failed.swap(incoming_);
        for (const auto &client : failed) {
            {
                std::lock_guard<std::mutex> out_lock(client->out_mutex);
                client->out.clear();
            }
            list->remove(*client);
            client->socket->shutdown_both();
        }
        message_trace(QStringLiteral("Send to clients failed: %1").arg(reason));
    }
}

void TcpServerSender::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_locked();
}

size_t TcpServerSender::busy()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_ + incoming_.size();
}

bool TcpServerSender::service(TcpServerClient &client, std::chrono::steady_clock::time_point now,
                              std::chrono::steady_clock::time_point &next_deadline, bool &drop)
{
    std::lock_guard<std::mutex> lock(client.out_mutex);
    if (!client.listed.load()) {
        client.out.clear();
        return false;
    }
    while (!client.out.empty()) {
        TcpServerClient::Outgoing &front = client.out.front();
        const ssize_t n = ::send(client.socket->fd(), front.data.constData() + front.offset,
                                 static_cast<size_t>(front.data.size() - front.offset), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            front.offset += n;
            if (front.offset >= front.data.size())
                client.out.pop_front();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            drop = true;
            break;
        }
        if (now >= front.deadline) {
            drop = true;
            break;
        }
        next_deadline = std::min(next_deadline, front.deadline);
        return true;
    }
    if (drop)
        client.out.clear();
    return false;
}

void TcpServerSender::run(const std::shared_ptr<TcpClientList> &list)
{
    using clock = std::chrono::steady_clock;
    std::vector<std::shared_ptr<TcpServerClient>> busy;
    std::vector<pollfd> waiters;
    for (;;) {
        int wake_fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy.insert(busy.end(), std::make_move_iterator(incoming_.begin()),
                        std::make_move_iterator(incoming_.end()));
            incoming_.clear();
            if (stopping_) {
                for (const auto &client : busy) {
                    std::lock_guard<std::mutex> out_lock(client->out_mutex);
                    client->out.clear();
                }
                busy.clear();
            }
            busy_ = busy.size();
            if (busy.empty()) {
                running_ = false;
                if (wake_fd_ >= 0)
                    ::close(wake_fd_);
                wake_fd_ = -1;
                return;
            }
            wake_fd = wake_fd_;
        }
        const clock::time_point now = clock::now();
        clock::time_point next_deadline = clock::time_point::max();
        std::vector<std::shared_ptr<TcpServerClient>> dropped;
        size_t kept = 0;
        for (auto &client : busy) {
            bool drop = false;
            if (service(*client, now, next_deadline, drop))
                busy[kept++] = std::move(client);
            else if (drop)
                dropped.push_back(std::move(client));
        }
        busy.resize(kept);
        for (const auto &client : dropped) {
            // Unlisted and shut down: the server's receiver ends it and has it taken off the list.
            list->remove(*client);
            client->socket->shutdown_both();
        }
        if (busy.empty())
            continue;
        waiters.clear();
        if (wake_fd >= 0)
            waiters.push_back({wake_fd, POLLIN, 0});
        for (const auto &client : busy)
            waiters.push_back({client->socket->fd(), POLLOUT, 0});
        qint64 wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - now).count() + 1;
        if (wake_fd < 0)
            wait_ms = std::min<qint64>(wait_ms, 10);
        const int rc = ::poll(waiters.data(), waiters.size(), static_cast<int>(std::clamp<qint64>(wait_ms, 0, 60000)));
        if (rc > 0 && wake_fd >= 0 && (waiters[0].revents & POLLIN)) {
            quint64 count;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd, &count, sizeof count);
        }
    }
}

TcpClientList::TcpClientList() : sender_(std::make_shared<TcpServerSender>()) {}

TcpClientList::~TcpClientList() = default;

std::shared_ptr<TcpServerClient> TcpClientList::add_locked(std::shared_ptr<TcpSocket> socket,
                                                           const Ipv4Endpoint &address)
{
    if (closed)
        return nullptr;
    // Unique across server runs: an ended event of a stopped run must not take a new run's item.
    static std::atomic<quint64> next_id{1};
    auto client = std::make_shared<TcpServerClient>(next_id++, std::move(socket), address);
    client->listed.store(true);
    clients.emplace(client->id, client);
    return client;
}

std::vector<std::shared_ptr<TcpSocket>> TcpClientList::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<TcpSocket>> out;
    out.reserve(clients.size());
    for (const auto &entry : clients)
        out.push_back(entry.second->socket);
    return out;
}

std::vector<std::shared_ptr<TcpServerClient>> TcpClientList::client_snapshot()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<TcpServerClient>> out;
    out.reserve(clients.size());
    for (const auto &entry : clients)
        out.push_back(entry.second);
    return out;
}

bool TcpClientList::empty()
{
    std::lock_guard<std::mutex> lock(mutex);
    return clients.empty();
}

size_t TcpClientList::size()
{
    std::lock_guard<std::mutex> lock(mutex);
    return clients.size();
}

bool TcpClientList::remove(TcpServerClient &client)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!client.listed.load())
        return false;
    client.listed.store(false);
    clients.erase(client.id);
    return true;
}

void TcpClientList::remove(const std::shared_ptr<TcpSocket> &socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (it->second->socket == socket) {
            it->second->listed.store(false);
            clients.erase(it);
            // The server's receiver learns of it from the shutdown.
            socket->shutdown_both();
            return;
        }
    }
}

std::vector<std::shared_ptr<TcpSocket>> TcpClientList::close_and_take()
{
    std::vector<std::shared_ptr<TcpSocket>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        taken.reserve(clients.size());
        for (const auto &entry : clients) {
            entry.second->listed.store(false);
            taken.push_back(entry.second->socket);
        }
        clients.clear();
    }
    sender_->stop();
    return taken;
}

void TcpClientList::send_to_all(const QByteArray &payload, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::shared_ptr<TcpServerClient>> first_waiting;
    for (const auto &client : client_snapshot()) {
        std::lock_guard<std::mutex> lock(client->out_mutex);
        const bool was_idle = client->out.empty();
        client->out.push_back({payload, 0, deadline});
        if (was_idle)
            first_waiting.push_back(client);
    }
    if (!first_waiting.empty())
        sender_->hand_over(std::move(first_waiting), shared_from_this(), sender_);
}

size_t TcpClientList::sending_count()
{
    return sender_->busy();
}

void message_trace(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

bool start_detached(std::function<void()> body, QString *reason)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error &error) {
        if (reason)
            *reason = QString::fromLocal8Bit(error.what());
        return false;
    }
}
