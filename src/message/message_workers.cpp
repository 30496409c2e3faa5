// The socket workers' event gate and relay, the server's client list, threads and the trace line.
#include "message/message_workers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

void MessageEventGate::attach(QObject *relay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    relay_ = relay;
}

bool MessageEventGate::post(const MessageWorkerControl *control, Event event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_ || !relay_ || (control && control->retired.load()))
        return false;
    const bool wake = waiting_.empty();
    waiting_.push_back(std::move(event));
    // One wake-up for a run of events: the GUI thread then runs all that wait.
    if (wake)
        QCoreApplication::postEvent(relay_, new QEvent(QEvent::Type(MessageEventRelay::wake_event_type())));
    return true;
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
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count = waiting_.size();
    }
    // Only those waiting now, so that a fast sender cannot keep the GUI thread here for ever; an
    // event may flush the queue itself (stop, disconnect), hence one at a time from the front.
    for (size_t i = 0; i < count; ++i) {
        Event event;
        EnhancedVorizuZovivede *window;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty() || !window_)
                return;
            event = std::move(waiting_.front());
            waiting_.pop_front();
            window = window_;
        }
        event(*window);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_.empty() && relay_)
        QCoreApplication::postEvent(relay_, new QEvent(QEvent::Type(MessageEventRelay::wake_event_type())));
}

void MessageEventGate::close()
{
    std::deque<Event> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        relay_ = nullptr;
        window_ = nullptr;
        dropped.swap(waiting_);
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
    const qint64 since = last_run_.isValid() ? last_run_.elapsed() : kMessageEventPeriodMs;
    if (since >= kMessageEventPeriodMs)
        run();
    else
        timer_.start(int(kMessageEventPeriodMs - since), Qt::PreciseTimer, this);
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
    last_run_.start();
    if (const auto gate = gate_.lock())
        gate->run_waiting();
}

bool TcpClientList::contains_locked(const std::shared_ptr<TcpSocket> &socket) const
{
    return std::find(sockets.begin(), sockets.end(), socket) != sockets.end();
}

std::vector<std::shared_ptr<TcpSocket>> TcpClientList::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex);
    return sockets;
}

bool TcpClientList::empty()
{
    std::lock_guard<std::mutex> lock(mutex);
    return sockets.empty();
}

void TcpClientList::remove(const std::shared_ptr<TcpSocket> &socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
}

std::vector<std::shared_ptr<TcpSocket>> TcpClientList::close_and_take()
{
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    std::vector<std::shared_ptr<TcpSocket>> taken;
    taken.swap(sockets);
    return taken;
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
