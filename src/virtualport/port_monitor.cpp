#include "virtualport/monitor_thread.h"
#include "virtualport/port_connection.h"
#include "virtualport/trace_output.h"
#include "virtualport/virtual_port_manager.h"

#include <QDateTime>
#include <QTime>

#include <condition_variable>
#include <exception>
#include <thread>

#include <sys/stat.h>

using vport_output::plain_line;


namespace {

// Longest idle pause of a monitor with an open port. Arriving bytes and a stop end it at once, so
// it bounds only how late a removed device path is noticed; each wake-up of an idle monitor costs
// a context switch, which a short pause multiplies by the number of ports.
const int kIdleWaitMs = 200;

void trace(const std::shared_ptr<VirtualPortManager::Shared> &shared, const QString &msg)
{
    if (shared->debug_enabled.load())
        plain_line(vport_output::trace_text(QTime::currentTime(), msg));
}

bool exists_following_links(const QString &path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0;
}

QString what_of(const std::exception &error)
{
    return QString::fromUtf8(error.what());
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

void _monitor_worker(std::shared_ptr<VirtualPortManager::Shared> shared, const QString &port_name)
{
    const QString tag = QLatin1Char('[') + port_name + QStringLiteral("] ");
    std::shared_ptr<PortConnection> handle;
    QString com;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(shared->thread_lock);
        if (const VirtualPortRecordPtr *record = shared->virtual_ports.find(port_name)) {
            found = true;
            handle = (*record)->serial;
            com = (*record)->com;
        }
    }
    if (!found) {
        trace(shared, tag + QStringLiteral("Port info not found, thread exiting"));
        return;
    }
    const QString open_word = handle ? vport_output::flag_word(handle->is_open()) : vport_output::absent_word();
    trace(shared, tag + QStringLiteral("Monitor thread started, serial status: %1, device: %2").arg(open_word, com));

    std::optional<QString> exit_reason;
    qint64 last_error_ms = 0;
    const auto error_trace_due = [&last_error_ms]() {
        return QDateTime::currentMSecsSinceEpoch() - last_error_ms > 1000;
    };
    const auto nap = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    std::shared_ptr<PortConnection> last_handle = handle;

    for (;;) {
        {
            std::lock_guard<std::mutex> guard(shared->thread_lock);
            if (!shared->thread_running.value(port_name, false))
                break;
        }
        try {
            {
                std::lock_guard<std::mutex> guard(shared->thread_lock);
                const VirtualPortRecordPtr *record = shared->virtual_ports.find(port_name);
                if (!record) {
                    exit_reason = QStringLiteral("Port removed from virtual_ports");
                    break;
                }
                handle = (*record)->serial;
            }
            last_handle = handle;
            if (handle && handle->is_open()) {
                bool end_loop = false;
                try {
                    if (!exists_following_links(com)) {
                        exit_reason = QStringLiteral("Device %1 no longer exists").arg(com);
                        trace(shared, tag + *exit_reason);
                        break;
                    }
                    // With nothing waiting, the idle pause is spent waiting for the next byte, which
                    // ends it at once; a stop ends it by cancelling and closing the handle.
                    const std::optional<QByteArray> data = handle->read_waiting(4096, kIdleWaitMs);
                    if (!data) {
                        nap(); // closed between the check and the read: as if it had no handle
                    } else if (!data->isEmpty()) {
                        PortDataCallback callback;
                        {
                            std::lock_guard<std::mutex> guard(shared->thread_lock);
                            shared->port_status[port_name].receive_count += data->size();
                            if (const PortDataCallback *stored = shared->data_callbacks.find(port_name))
                                callback = *stored;
                        }
                        if (callback) {
                            try {
                                callback(port_name, *data, QStringLiteral("receive"));
                            } catch (const std::exception &error) {
                                trace(shared, tag + QStringLiteral("Callback error: ") + what_of(error));
                            } catch (...) {
                                trace(shared, tag + QStringLiteral("Callback error: unknown error"));
                            }
                        }
                    }
                } catch (const PortError &error) {
                    end_loop = true;
                    if (error_trace_due()) {
                        const QString text = what_of(error);
                        const QString lower = text.toLower();
                        if (lower.contains(QStringLiteral("no such file")) || lower.contains(QStringLiteral("device")) ||
                            lower.contains(QStringLiteral("file descriptor"))) {
                            exit_reason = QStringLiteral("Device error: ") + text;
                            trace(shared, tag + *exit_reason);
                        } else {
                            trace(shared, tag + QStringLiteral("Serial read error: ") + text);
                        }
                        last_error_ms = QDateTime::currentMSecsSinceEpoch();
                    }
                } catch (const std::exception &error) {
                    if (error_trace_due()) {
                        trace(shared, tag + QStringLiteral("Read error: ") + what_of(error));
                        last_error_ms = QDateTime::currentMSecsSinceEpoch();
                    }
                    nap();
                }
                if (end_loop)
                    break;
            } else {
                nap();
            }
        } catch (const std::exception &error) {
            if (error_trace_due()) {
                trace(shared, tag + QStringLiteral("Monitor error: ") + what_of(error));
                last_error_ms = QDateTime::currentMSecsSinceEpoch();
            }
            nap();
        }
    }

    trace(shared, tag + QStringLiteral("Monitor thread exiting, reason: ") +
                      exit_reason.value_or(vport_output::absent_word()));
    if (last_handle && last_handle->is_open()) {
        trace(shared, tag + QStringLiteral("Closing serial port..."));
        try {
            last_handle->cancel_read_and_close();
            trace(shared, tag + QStringLiteral("Serial port closed"));
        } catch (const std::exception &error) {
            trace(shared, tag + QStringLiteral("Error closing serial: ") + what_of(error));
        }
    }
    trace(shared, tag + QStringLiteral("Monitor thread ended"));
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
