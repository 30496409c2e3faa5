// How the socket workers reach the GUI thread, and what the worker threads of each mode share.
#pragma once

#include "message/socket.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class EnhancedVorizuZovivede;

// The stop mark of one worker thread: set by the GUI thread when the socket that the worker serves
// stops being the current one. The worker tests it after every wake-up and then lets go of its
// socket, so the descriptor closes only when no thread can still be using it.
struct MessageWorkerControl {
    std::atomic<bool> retired{false};
};

// The only way from a socket worker to the GUI thread. Events wait in a queue of the gate and are
// run on the GUI thread, in order, when the relay object is woken (or when the GUI thread flushes
// them); once the window has gone (or the worker has been retired) nothing more is queued.
// Checking and queueing happen under one lock, so after retire() returns no event of that worker
// can be queued any more, and the ones queued before can be flushed in order.
class MessageEventGate
{
public:
    using Event = std::function<void(EnhancedVorizuZovivede &)>;

    explicit MessageEventGate(EnhancedVorizuZovivede *window) : window_(window) {}

    // The object on the GUI thread that is woken when events wait.
    void attach(QObject *relay);
    // Queues event unless the window has gone or control (when given) has been retired.
    bool post(const MessageWorkerControl *control, Event event);
    // Runs action on the calling thread while the window still exists (to emit its signals).
    bool with_window(const std::function<void(EnhancedVorizuZovivede &)> &action);
    void retire(MessageWorkerControl &control);
    // GUI thread: runs the events that wait now, oldest first.
    void run_waiting();
    // The window is going: nothing is queued or run from now on.
    void close();

private:
    std::mutex mutex_;
    EnhancedVorizuZovivede *window_;
    QObject *relay_ = nullptr;
    std::deque<Event> waiting_;
};

// Wakes the gate's waiting events on the GUI thread. Under a flood every event would wake the GUI
// thread on its own (tens of thousands of wake-ups a second, most of the cost of a datagram), so
// a wake that comes within kMessageEventPeriodMs of the last run waits for the rest of that
// period; the events that come meanwhile are run together. No event waits longer than that.
constexpr int kMessageEventPeriodMs = 5;
class MessageEventRelay final : public QObject
{
public:
    MessageEventRelay(const std::shared_ptr<MessageEventGate> &gate, QObject *parent);
    static int wake_event_type();

protected:
    void customEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void run();

    std::weak_ptr<MessageEventGate> gate_;
    QBasicTimer timer_;
    QElapsedTimer last_run_;
};

// The accepted clients of one server run. Guarded by its own mutex, never held across a blocking
// call. Once closed (the server stopped), nothing is added any more.
struct TcpClientList {
    std::mutex mutex;
    std::vector<std::shared_ptr<TcpSocket>> sockets;
    bool closed = false;

    // The caller holds mutex.
    bool contains_locked(const std::shared_ptr<TcpSocket> &socket) const;
    std::vector<std::shared_ptr<TcpSocket>> snapshot();
    bool empty();
    // Unlists socket if it is still listed.
    void remove(const std::shared_ptr<TcpSocket> &socket);
    // Marks the list closed and hands back what it held.
    std::vector<std::shared_ptr<TcpSocket>> close_and_take();
};

// What the accept thread and the client receive threads of one server run share.
struct TcpServerSession {
    std::shared_ptr<MessageEventGate> gate;
    std::shared_ptr<TcpSocket> server;
    std::shared_ptr<MessageWorkerControl> control;
    std::shared_ptr<TcpClientList> clients;
};

// What the receive thread of one TCP client connection holds.
struct TcpClientSession {
    std::shared_ptr<MessageEventGate> gate;
    std::shared_ptr<TcpSocket> socket;
    std::shared_ptr<MessageWorkerControl> control;
    QString source;      // the target "{ip}:{port}"
    QString destination; // the local "{ip}:{port}"
};

// What the receive thread of one bound UDP socket holds.
struct UdpSession {
    std::shared_ptr<MessageEventGate> gate;
    std::shared_ptr<UdpSocket> socket;
    std::shared_ptr<MessageWorkerControl> control;
};

// One line of the diagnostic trace on standard output; safe from any thread.
void message_trace(const QString &line);

// Starts body on a detached thread; false (with reason) when no thread could be made.
bool start_detached(std::function<void()> body, QString *reason);

// Every receive of the message tab takes at most this many bytes.
constexpr int kMessageReceiveSize = 4096;
