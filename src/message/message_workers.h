// How the socket workers reach the GUI thread, and what the worker threads of each mode share.
#pragma once

#include "message/socket.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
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
//
// Each event carries a weight (the received bytes it holds). A receive worker waits for room
// before it reads on: while more than kBacklogLimit bytes wait for the GUI thread it stops
// reading, so TCP's flow control holds the sender back (and a UDP socket's own buffer, then the
// system's drop count, takes the rest) instead of the queue growing without bound.
class MessageEventGate
{
public:
    using Event = std::function<void(EnhancedVorizuZovivede &)>;

    // Received bytes that may wait for the GUI thread before the workers stop reading.
    static constexpr qint64 kBacklogLimit = 4 * 1024 * 1024;
    // How long the GUI thread runs events in one go before it lets other work (input, timers, a
    // close) in; the rest follows on the next pass of the event loop.
    static constexpr int kSliceMs = 20;

    explicit MessageEventGate(EnhancedVorizuZovivede *window) : window_(window) {}

    // The object on the GUI thread that is woken when events wait.
    void attach(QObject *relay);
    // Runs on the GUI thread after each run of events (what they left for later, such as the rows
    // they logged, is then done once for all of them). paced: the relay ran them a trickle or
    // stream period after its last run (not a flood's), so the run is a frame of its own.
    using AfterRun = std::function<void(EnhancedVorizuZovivede &, bool paced)>;
    void set_after_run(AfterRun after_run) { after_run_ = std::move(after_run); }
    // Queues event unless the window has gone or control (when given) has been retired. items: the
    // received chunks it holds (the flow's rate counts those).
    bool post(const MessageWorkerControl *control, Event event, qint64 weight = 0, int items = 1);
    // Worker thread: returns once no more than kBacklogLimit waits; false when the window has gone
    // or give_up() (asked every few milliseconds, without the gate's lock) says to stop waiting.
    bool wait_for_room(const std::function<bool()> &give_up);
    // The weight of the events that wait now.
    qint64 waiting_weight();
    // Runs action on the calling thread while the window still exists (to emit its signals).
    bool with_window(const std::function<void(EnhancedVorizuZovivede &)> &action);
    void retire(MessageWorkerControl &control);
    // GUI thread: runs the events that wait now, oldest first.
    void run_waiting();
    // GUI thread, from the relay: like run_waiting(), for at most kSliceMs; what is left waits for
    // the next wake-up, which is posted behind whatever else the event loop has to do.
    struct Ran {
        int events = 0; // of them, counted by their items
        qint64 weight = 0; // of them
        bool all = true; // the slice ran all it took (what came meanwhile has a wake-up of its own)
    };
    Ran run_slice(bool paced);
    // GUI thread, from the relay: its next run is due shortly whatever comes, so the events posted
    // until then need no wake-up of their own (the next run_slice() ends this).
    void hold_wakes();
    // The window is going: nothing is queued or run from now on.
    void close();

private:
    struct Waiting {
        Event event;
        qint64 weight;
        int items;
    };
    Ran run(qint64 budget_ms, bool paced);
    void wake_locked(bool more_taken = false);
    void credit(qint64 &ran_weight);

    std::mutex mutex_;
    std::condition_variable room_;
    EnhancedVorizuZovivede *window_;
    QObject *relay_ = nullptr;
    std::deque<Waiting> waiting_;
    qint64 waiting_weight_ = 0; // of the waiting events and the taken ones not yet run
    bool wake_posted_ = false;
    // GUI thread only: events taken from waiting_ in one go and not yet run, oldest first.
    std::deque<Waiting> taken_;
    bool closed_ = false; // GUI thread only
    AfterRun after_run_; // GUI thread only
};

// Wakes the gate's waiting events on the GUI thread. Every wake-up of the GUI thread costs (a pass
// of the event loop, and the rows its events logged go into the table as a frame of their own), so
// a wake that comes within a period of the last run waits for the rest of that period and the
// events that come meanwhile are run together. While events trickle in, the period is the log's
// row frame (their rows then go in with the run that brought them); a steady stream of them (a
// few rows or more in every such frame) has frames of kMessageStreamPeriodMs, as long as the log's
// frames under a flood: each frame then redraws most of what the table shows, which costs more
// than the rows it brings (at 200 rows a second a row is on screen for less than a frame).
// Under a flood it is kMessageEventPeriodMs, so that runs stay short and the workers' queue never
// fills up between them, or kMessageSmallFloodPeriodMs while the flood's bytes would fill no more
// than an eighth of the queue in that time (a flood of datagrams: its rows go in once per frame
// anyway, and each run costs a pass of the event loop). While events keep coming, each run that
// ran some arms the next one a period later, and the events posted meanwhile wake nobody. A lone
// event after a quiet spell runs at once, and a run cut short by its time slice goes on at the
// next pass of the event loop.
constexpr int kMessageEventPeriodMs = 5;
constexpr int kMessageSmallFloodPeriodMs = 20;
constexpr int kMessageTricklePeriodMs = 33;
constexpr int kMessageStreamPeriodMs = 100;
// Events per millisecond (measured over a run and the wait before it) from which the flow counts
// as a flood, and below which it trickles again; from which a trickle counts as a stream, and
// below which it is a trickle again.
constexpr double kMessageFloodRate = 2.0;
constexpr double kMessageTrickleRate = 0.5;
constexpr double kMessageStreamRate = 0.12;
constexpr double kMessageStreamEndRate = 0.06;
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
    int period_ms_ = kMessageTricklePeriodMs;
    bool flood_ = false;
};

// One accepted client of a server run. The socket is shared by the server's receiver and the
// sender (below); whoever lets go last closes the descriptor.
struct TcpServerClient {
    TcpServerClient(quint64 id, std::shared_ptr<TcpSocket> socket, const Ipv4Endpoint &address)
        : id(id), socket(std::move(socket)), address(address), source(address.text())
    {
    }
    const quint64 id; // order of acceptance; names the client's item in the client list
    const std::shared_ptr<TcpSocket> socket;
    const Ipv4Endpoint address;
    const QString source; // "{ip}:{port}", made once for all the client's rows
    // Set and cleared under the list's mutex; read without it by the threads that only need to
    // know whether to go on.
    std::atomic<bool> listed{false};

    // Payloads handed to the sender and not yet wholly taken by the socket, oldest first.
    struct Outgoing {
        QByteArray data;
        qint64 offset = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    std::mutex out_mutex;
    std::deque<Outgoing> out;
};

class TcpServerSender;

// The accepted clients of one server run, in order of acceptance. Guarded by its own mutex, never
// held across a blocking call; listing, unlisting and the listed check cost no walk over the list.
// Once closed (the server stopped), nothing is added any more.
struct TcpClientList : std::enable_shared_from_this<TcpClientList> {
    TcpClientList();
    ~TcpClientList();
    TcpClientList(const TcpClientList &) = delete;
    TcpClientList &operator=(const TcpClientList &) = delete;

    std::mutex mutex;
    std::map<quint64, std::shared_ptr<TcpServerClient>> clients;
    bool closed = false;

    // Lists a new client unless the list is closed (then nullptr). The caller holds mutex.
    std::shared_ptr<TcpServerClient> add_locked(std::shared_ptr<TcpSocket> socket, const Ipv4Endpoint &address);
    std::vector<std::shared_ptr<TcpSocket>> snapshot();
    std::vector<std::shared_ptr<TcpServerClient>> client_snapshot();
    bool empty();
    size_t size();
    // Unlists client if it is still listed; true if this call unlisted it.
    bool remove(TcpServerClient &client);
    // Unlists the client that holds socket, if any.
    void remove(const std::shared_ptr<TcpSocket> &socket);
    // Marks the list closed, unlists every client and hands back their sockets.
    std::vector<std::shared_ptr<TcpSocket>> close_and_take();

    // Hands payload to every listed client and returns at once: a sender thread gives each
    // client's socket its payloads in order, every client at the same time. A client whose socket
    // has not taken a payload within timeout_ms of its handing over, or whose send fails, is
    // unlisted and its connection shut down (the server's receiver then ends it and has it taken off
    // the client list).
    void send_to_all(const QByteArray &payload, int timeout_ms);
    // Clients whose payloads are not yet wholly sent.
    size_t sending_count();

private:
    std::shared_ptr<TcpServerSender> sender_;
};

class TcpServerReceiver;

// What the accept thread and the receiving thread of one server run share.
struct TcpServerSession {
    std::shared_ptr<MessageEventGate> gate;
    std::shared_ptr<TcpSocket> server;
    std::shared_ptr<MessageWorkerControl> control;
    std::shared_ptr<TcpClientList> clients;
    std::shared_ptr<TcpServerReceiver> receiver;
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

// What a received chunk weighs in the gate: its bytes and about what the event around them takes
// (addresses, time, the queued call), so that many small chunks count for what they hold.
inline qint64 message_event_weight(const QByteArray &data)
{
    return data.size() + 256;
}
