#include "message/message_workers.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

bool MessageEventGate::post(const MessageWorkerControl *control, Event event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!relay_ || (control && control->retired.load()))
        return false;
    EnhancedVorizuZovivede *window = window_;
    // The relay lives on the GUI thread; Qt drops events queued for it if it is deleted first.
    QMetaObject::invokeMethod(
        relay_, [window, event = std::move(event)] { event(*window); }, Qt::QueuedConnection);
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

void MessageEventGate::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    relay_ = nullptr;
    window_ = nullptr;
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
