// SerialPortWorker: the threads that make the blocking calls on the serial tab's open port.
#pragma once

#include "common/serial_port_handle.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One worker per open port, made at open and shut down at close. Three threads share the handle:
// - the reader waits on the device and gathers everything that arrives, so that a poll of the GUI
//   thread takes all of it at once, however much came since the last poll;
// - the writer runs the queued writes one after the other, each bounded by its own no-progress
//   limit and stoppable while it waits;
// - the control thread applies line settings and modem line changes and watches the modem status
//   lines (only on devices that have them).
// None of them touches a widget. They report by queued signals (carrying nothing: the GUI thread
// takes the results) and by what the poll takes. shutdown() closes the handle, which wakes every
// blocked call, and joins the threads; the destructor does so too.
class SerialPortWorker : public QObject
{
    Q_OBJECT

public:
    struct WriteResult {
        quint64 id = 0;
        qint64 written = 0; // bytes the device took
        qint64 total = 0;
        bool ok = false;
        bool stopped = false; // by stop_write()
        bool stalled = false; // the device took no byte for the write's limit
        QString error;
    };

    enum class ControlKind { Settings, Dtr, Rts, Break };
    struct ControlResult {
        ControlKind kind = ControlKind::Settings;
        quint64 id = 0;
        bool ok = false;
        QString error;
    };

    struct Received {
        QByteArray data;
        bool failed = false; // the reader stopped on a failure, which lasts until the port closes
        QString error;
    };

    // Largest amount gathered before the reader waits for the poll to take it: more than a second
    // of the fastest UART, and a bound on what one poll hands the display. A GUI that falls further
    // behind holds the bytes back in the device's buffers, as a slow reader does.
    static constexpr int kMaxGathered = 4 * 1024 * 1024;

    explicit SerialPortWorker(std::shared_ptr<SerialPortHandle> handle, QObject *parent = nullptr);
    ~SerialPortWorker() override;
    SerialPortWorker(const SerialPortWorker &) = delete;
    SerialPortWorker &operator=(const SerialPortWorker &) = delete;

    // Queues a write and returns its id; it fails when the device takes no byte for
    // stall_timeout_ms.
    quint64 write(const QByteArray &data, int stall_timeout_ms);
    // Ends that write at once, queued or running; its result says stopped.
    void stop_write(quint64 id);
    // Bytes of that write taken so far (0 while it waits in the queue).
    qint64 written(quint64 id) const;
    std::vector<WriteResult> take_write_results();

    // What the reader gathered and was not taken yet, at most about max_bytes of it (cut as
    // serial::chunk_cut does); the failure, if any, once nothing gathered is left.
    Received take_received(qint64 max_bytes);
    // Bytes gathered and not taken yet.
    qint64 gathered() const;

    quint64 apply_settings(const SerialSettings &settings);
    void set_dtr(bool on);
    void set_rts(bool on);
    void send_break(int duration_ms);
    std::vector<ControlResult> take_control_results();
    // Control jobs finished so far, each counted once its control_finished has been emitted.
    quint64 controls_done() const { return controls_done_.load(); }
    // The modem lines as last read (valid once modem_lines_changed has been emitted).
    SerialModemLines modem_lines() const;

    void shutdown();

signals:
    void write_finished();
    void control_finished();
    void modem_lines_changed();

private:
    struct WriteJob {
        quint64 id = 0;
        QByteArray data;
        int stall_timeout_ms = -1;
    };
    struct ControlJob {
        ControlKind kind = ControlKind::Settings;
        quint64 id = 0;
        SerialSettings settings;
        bool on = false;
        int duration_ms = 0;
    };

    void read_loop();
    void write_loop();
    void control_loop();
    void queue_control(ControlJob job);

    const std::shared_ptr<SerialPortHandle> handle_;

    mutable std::mutex mutex_;
    std::condition_variable read_room_;   // the poll took what was gathered
    std::condition_variable write_jobs_;  // a write was queued, or shutdown
    std::condition_variable control_jobs_;
    bool stopping_ = false;

    QByteArray gathered_;
    qint64 gathered_from_ = 0; // bytes before it were taken
    bool read_failed_ = false;
    QString read_error_;

    std::deque<WriteJob> write_queue_;
    std::vector<WriteResult> write_results_;
    quint64 next_id_ = 1;
    quint64 running_write_ = 0;
    SerialWriteControl write_control_; // of the running write

    std::deque<ControlJob> control_queue_;
    std::vector<ControlResult> control_results_;
    SerialModemLines modem_lines_;
    std::atomic<quint64> controls_done_ {0};

    std::thread reader_;
    std::thread writer_;
    std::thread controller_;
};
