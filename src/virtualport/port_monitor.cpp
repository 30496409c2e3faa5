// The manager's port operations: open, close, the monitor threads and their stop, send, counters.
#include "virtualport/device_files.h"
#include "virtualport/monitor_thread.h"
#include "virtualport/port_connection.h"
#include "virtualport/trace_output.h"
#include "virtualport/virtual_port_manager.h"

#include <QDateTime>
#include <QTime>

#include <condition_variable>
#include <exception>
#include <memory>
#include <thread>


using virtualport::absent_word;
using virtualport::flag_word;
using virtualport::plain_line;
using virtualport::trace_text;


namespace {

// An idle monitor with an open port waits for bytes, a hang-up, a stop or a change of its device's
// folder, without a time limit. Only where the folder cannot be watched does it wake after this
// long to test its device path again.
const int kUnwatchedIdleMs = 200;

void trace_line(const std::shared_ptr<VirtualPortManager::Shared> &shared, const QString &msg)
{
    if (shared->debug_enabled.load())
        plain_line(trace_text(QTime::currentTime(), msg));
}

QString what_of(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// One monitor's state across its passes.
struct MonitorRun {
    std::shared_ptr<VirtualPortManager::Shared> shared;
    QString port;
    QString tag; // "[{port}] "
    QString com;
    // The handle that the last pass took; the monitor closes it at its end if it is still open.
    std::shared_ptr<PortConnection> handle;
    // Wakes the idle wait when the device path may have gone.
    std::unique_ptr<PathWatch> watch;
    std::optional<QString> exit_reason;
    // Whether the loop ended because a stop cleared the run flag.
    bool stopped = false;
    // Error traces are limited to one per second; the first one always goes out.
    qint64 last_error_ms = 0;

    void trace(const QString &msg) const { trace_line(shared, tag + msg); }
    // Traces msg unless an error was traced less than a second ago; says whether it did.
    bool trace_error(const QString &msg)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - last_error_ms <= 1000)
            return false;
        trace(msg);
        last_error_ms = now;
        return true;
    }
};

enum class Pass { Again, End };

void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Steps 1 to 4: the record, its handle and device, the start line.
std::optional<MonitorRun> monitor_start(std::shared_ptr<VirtualPortManager::Shared> shared, const QString &port)
{
    MonitorRun run;
    run.shared = std::move(shared);
    run.port = port;
    run.tag = QLatin1Char('[') + port + QStringLiteral("] ");
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(run.shared->thread_lock);
        if (const VirtualPortRecordPtr *record = run.shared->virtual_ports.find(port)) {
            found = true;
            run.handle = (*record)->serial;
            run.com = (*record)->com;
        }
    }
    if (!found) {
        run.trace(QStringLiteral("Port info not found, thread exiting"));
        return std::nullopt;
    }
    run.watch = std::make_unique<PathWatch>(run.com);
    const QString open_word = run.handle ? flag_word(run.handle->is_open()) : absent_word();
    run.trace(QStringLiteral("Monitor thread started, serial status: %1, device: %2").arg(open_word, run.com));
    return run;
}

// Step 5c ii: the bytes are counted and handed to the callback, whose failures are traced.
void hand_over(MonitorRun &run, const QByteArray &data)
{
    PortDataCallback callback;
    {
        std::lock_guard<std::mutex> guard(run.shared->thread_lock);
        run.shared->port_status[run.port].receive_count += data.size();
        if (const PortDataCallback *stored = run.shared->data_callbacks.find(run.port))
            callback = *stored;
    }
    if (!callback)
        return;
    try {
        callback(run.port, data, QStringLiteral("receive"));
    } catch (const std::exception &error) {
        run.trace(QStringLiteral("Callback error: ") + what_of(error));
    } catch (...) {
        run.trace(QStringLiteral("Callback error: unknown error"));
    }
}

// Step 5c iv: an error of the port ends the loop; a device error names the exit reason.
void note_port_error(MonitorRun &run, const PortError &error)
{
    const QString text = what_of(error);
    const QString lower = text.toLower();
    const bool device_gone = lower.contains(QStringLiteral("no such file")) ||
                             lower.contains(QStringLiteral("device")) ||
                             lower.contains(QStringLiteral("file descriptor"));
    const QString reason = QStringLiteral("Device error: ") + text;
    if (run.trace_error(device_gone ? reason : QStringLiteral("Serial read error: ") + text) && device_gone)
        run.exit_reason = reason;
}

// Step 5c: a pass over an open port: the device path still there, then the waiting bytes.
Pass read_open_port(MonitorRun &run)
{
    try {
        if (!exists_following_links(run.com)) {
            run.exit_reason = QStringLiteral("Device %1 no longer exists").arg(run.com);
            run.trace(*run.exit_reason);
            return Pass::End;
        }
        // With nothing waiting, the pass waits: bytes and a hang-up end the wait, a stop ends it by
        // cancelling and closing the handle, a change in the device's folder by the watch.
        const int watch_fd = run.watch->fd();
        const std::optional<QByteArray> data =
            run.handle->read_waiting(4096, watch_fd, watch_fd >= 0 ? -1 : kUnwatchedIdleMs);
        if (!data)
            nap(); // closed between the check and the read: as if it had no handle
        else if (!data->isEmpty())
            hand_over(run, *data);
        else
            run.watch->drain();
    } catch (const PortError &error) {
        note_port_error(run, error);
        return Pass::End;
    } catch (const std::exception &error) {
        run.trace_error(QStringLiteral("Read error: ") + what_of(error));
        nap();
    }
    return Pass::Again;
}

// Step 5d: without an open handle there is nothing to read until the record gets one, the run flag
// is cleared or the record goes; each of them notifies `changed`. The limit only guards against a
// change that came without a notification.
void wait_for_handle(MonitorRun &run)
{
    std::unique_lock<std::mutex> guard(run.shared->thread_lock);
    const std::shared_ptr<PortConnection> seen = run.handle;
    run.shared->changed.wait_for(guard, std::chrono::seconds(1), [&run, &seen] {
        if (!run.shared->thread_running.value(run.port, false))
            return true;
        const VirtualPortRecordPtr *record = run.shared->virtual_ports.find(run.port);
        return !record || (*record)->serial != seen;
    });
}

// Step 5: one pass of the loop, while the run flag stands.
Pass monitor_pass(MonitorRun &run)
{
    {
        std::lock_guard<std::mutex> guard(run.shared->thread_lock);
        if (!run.shared->thread_running.value(run.port, false)) {
            run.stopped = true;
            return Pass::End;
        }
    }
    try {
        {
            std::lock_guard<std::mutex> guard(run.shared->thread_lock);
            const VirtualPortRecordPtr *record = run.shared->virtual_ports.find(run.port);
            if (!record) {
                run.exit_reason = QStringLiteral("Port removed from virtual_ports");
                return Pass::End;
            }
            run.handle = (*record)->serial;
        }
        if (run.handle && run.handle->is_open())
            return read_open_port(run);
        wait_for_handle(run);
    } catch (const std::exception &error) {
        run.trace_error(QStringLiteral("Monitor error: ") + what_of(error));
        nap();
    }
    return Pass::Again;
}

// A run flag is cleared only by a stop, which goes on to close the record's handle with lines of
// its own (or by the manager's end, which closes every handle). The monitor that saw the flag first
// waits for that close instead of racing it to the handle; the close notifies `changed`.
void wait_for_the_stop_to_close(MonitorRun &run)
{
    std::unique_lock<std::mutex> guard(run.shared->thread_lock);
    run.shared->changed.wait(guard, [&run] {
        const VirtualPortRecordPtr *record = run.shared->virtual_ports.find(run.port);
        return !record || (*record)->serial != run.handle || !run.handle->is_open();
    });
}

// Steps 6 to 8: the exit line, the monitor's own close of a handle still open, the end line.
void monitor_finish(MonitorRun &run)
{
    run.trace(QStringLiteral("Monitor thread exiting, reason: ") + run.exit_reason.value_or(absent_word()));
    if (run.stopped && run.handle && run.handle->is_open())
        wait_for_the_stop_to_close(run);
    if (run.handle && run.handle->is_open()) {
        run.trace(QStringLiteral("Closing serial port..."));
        try {
            run.handle->cancel_read_and_close();
            run.trace(QStringLiteral("Serial port closed"));
        } catch (const std::exception &error) {
            run.trace(QStringLiteral("Error closing serial: ") + what_of(error));
        }
    }
    run.trace(QStringLiteral("Monitor thread ended"));
}

} // namespace

bool VirtualPortManager::open_port(const QString &port_name)
{
    QString params;
    QString com;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        const VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name);
        if (!record)
            return false;
        params = (*record)->params;
        com = (*record)->com;
    }
    const LineSettings settings = _parse_serial_params(params);
    std::shared_ptr<PortConnection> connection;
    try {
        connection = PortConnection::open(com, settings);
    } catch (const std::exception &error) {
        plain_line(QStringLiteral("Open virtual serial %1 failed: %2").arg(port_name, what_of(error)));
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name);
        if (record) {
            (*record)->serial = connection;
            (*record)->connected = true;
            (*record)->baudrate = static_cast<int>(settings.baud); // the port took it, so it fits
            shared_->serial_connections.insert(port_name, connection);
            shared_->port_status[port_name].connected = true;
            shared_->changed.notify_all();
        }
    }
    plain_line(QStringLiteral("Virtual serial %1 (%2) opened").arg(port_name, com));
    return true;
}

LineSettings VirtualPortManager::_parse_serial_params(const QString &params_str) const
{
    QString error;
    const LineSettings settings = parse_line_settings(params_str, &error);
    if (!error.isEmpty())
        plain_line(QStringLiteral("Parse serial params failed: ") + error);
    return settings;
}

void VirtualPortManager::close_port(const QString &port_name)
{
    std::shared_ptr<PortConnection> connection;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        const VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name);
        if (!record)
            return;
        connection = (*record)->serial;
    }
    if (connection && connection->is_open())
        connection->close_quietly();
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    if (VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name)) {
        (*record)->connected = false;
        (*record)->serial.reset();
    }
    shared_->port_status[port_name].connected = false;
    shared_->changed.notify_all();
}

bool VirtualPortManager::start_monitor(const QString &port_name, PortDataCallback callback)
{
    std::shared_ptr<MonitorThread> previous;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        if (!shared_->virtual_ports.contains(port_name))
            return false;
        if (const auto *existing = shared_->threads.find(port_name)) {
            if ((*existing)->running())
                return false;
            previous = shared_->threads.take(port_name);
        }
        shared_->thread_running.insert(port_name, true);
        if (callback)
            shared_->data_callbacks.insert(port_name, std::move(callback));
    }
    if (previous)
        previous->release();

    auto monitor = std::make_shared<MonitorThread>();
    try {
        std::shared_ptr<Shared> shared = shared_;
        monitor->thread = std::thread([shared, port_name, monitor] {
            _monitor_worker(shared, port_name);
            monitor->mark_finished();
        });
    } catch (const std::exception &) {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        shared_->thread_running.insert(port_name, false);
        return false;
    }
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    shared_->threads.insert(port_name, monitor);
    return true;
}

void VirtualPortManager::_monitor_worker(std::shared_ptr<Shared> shared, const QString &port_name)
{
    std::optional<MonitorRun> run = monitor_start(std::move(shared), port_name);
    if (!run)
        return;
    while (monitor_pass(*run) == Pass::Again) {
    }
    monitor_finish(*run);
}

void VirtualPortManager::stop_monitor(const QString &port_name)
{
    const QString tag = QLatin1Char('[') + port_name + QStringLiteral("] ");
    debug_print(tag + QStringLiteral("Stopping monitor..."));
    bool flag_cleared = false;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        if (bool *flag = shared_->thread_running.find(port_name)) {
            *flag = false;
            flag_cleared = true;
            shared_->changed.notify_all();
        }
    }
    if (flag_cleared)
        debug_print(tag + QStringLiteral("Set thread_running flag to False"));

    std::shared_ptr<PortConnection> handle;
    bool registered = false;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        if (const VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name)) {
            registered = true;
            handle = (*record)->serial;
        }
    }
    if (registered && handle) {
        try {
            if (handle->is_open()) {
                debug_print(tag + QStringLiteral("Closing serial port..."));
                handle->cancel_flush_and_close();
                debug_print(tag + QStringLiteral("Serial port closed"));
            }
        } catch (const std::exception &error) {
            debug_print(tag + QStringLiteral("Error closing serial: ") + what_of(error));
        }
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        if (VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name)) {
            (*record)->serial.reset();
            (*record)->connected = false;
            shared_->port_status[port_name].connected = false;
            shared_->changed.notify_all();
        }
    }

    std::shared_ptr<MonitorThread> monitor;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        monitor = shared_->threads.value(port_name);
    }
    if (monitor) {
        if (monitor->running()) {
            debug_print(tag + QStringLiteral("Waiting for thread to finish..."));
            bool ended = false;
            for (int attempt = 1; attempt <= 20; ++attempt) {
                if (monitor->wait_finished(std::chrono::milliseconds(100))) {
                    debug_print(tag + QStringLiteral("Thread finished after %1 attempts").arg(attempt));
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!ended)
                debug_print(tag + QStringLiteral("WARNING: Thread did not terminate!"));
        }
        {
            std::lock_guard<std::mutex> guard(shared_->thread_lock);
            shared_->threads.remove(port_name);
        }
        monitor->release();
        debug_print(tag + QStringLiteral("Removed thread reference"));
    }
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        shared_->serial_connections.remove(port_name);
        shared_->data_callbacks.remove(port_name);
        shared_->thread_running.remove(port_name);
        shared_->changed.notify_all();
    }
    debug_print(tag + QStringLiteral("Stop monitor completed"));
}

bool VirtualPortManager::send_data(const QString &port_name, const QByteArray &data)
{
    std::shared_ptr<PortConnection> handle;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        const VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name);
        if (!record) {
            last_send_error_ = QStringLiteral("Port %1 does not exist").arg(port_name);
            plain_line(QStringLiteral("Error: ") + last_send_error_);
            return false;
        }
        handle = (*record)->serial;
    }
    if (!handle || !handle->is_open()) {
        last_send_error_ = QStringLiteral("Serial %1 not open").arg(port_name);
        plain_line(QStringLiteral("Error: ") + last_send_error_);
        return false;
    }
    try {
        const qint64 written = handle->write_all(data);
        {
            std::lock_guard<std::mutex> guard(shared_->thread_lock);
            shared_->port_status[port_name].send_count += written;
        }
        plain_line(QStringLiteral("Send success: %1 bytes").arg(written));
        return true;
    } catch (const std::exception &error) {
        last_send_error_ = what_of(error);
        plain_line(QStringLiteral("Send data failed: ") + last_send_error_);
        return false;
    }
}

std::optional<PortStatistics> VirtualPortManager::get_statistics(const QString &port_name) const
{
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    const VirtualPortRecordPtr *record = shared_->virtual_ports.find(port_name);
    if (!record)
        return std::nullopt;
    const PortStatus status = shared_->port_status.value(port_name, PortStatus {});
    PortStatistics stats;
    stats.send_count = status.send_count;
    stats.receive_count = status.receive_count;
    stats.connected = (*record)->connected;
    stats.com_port = (*record)->com;
    stats.baudrate = (*record)->baudrate.value_or(9600);
    return stats;
}

bool VirtualPortManager::monitor_running(const QString &port_name) const
{
    std::shared_ptr<MonitorThread> monitor;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        monitor = shared_->threads.value(port_name);
    }
    return monitor && monitor->running();
}
