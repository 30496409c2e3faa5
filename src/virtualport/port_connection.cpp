// One open virtual port over the serial handle, shared by its monitor and the GUI thread.
#include "virtualport/port_connection.h"

#include "common/serial_port_handle.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Opens a serial device with translated line settings and wraps its handle for reading, writing
// and closing. Failures surface as PortError, except that a read which fails on a handle already
// closed returns no value, so a reader can tell a deliberate close from a fault. The close methods
// differ in what they cancel and whether they wait for pending output.
SerialParity to_serial(LineParity parity)
{
    switch (parity) {
    case LineParity::Even: return SerialParity::Even;
    case LineParity::Odd: return SerialParity::Odd;
    case LineParity::Mark: return SerialParity::Mark;
    case LineParity::Space: return SerialParity::Space;
    case LineParity::None: break;
    }
    return SerialParity::None;
}

SerialStopBits to_serial(LineStopBits stop_bits)
{
    switch (stop_bits) {
    case LineStopBits::OneAndHalf: return SerialStopBits::OneAndHalf;
    case LineStopBits::Two: return SerialStopBits::Two;
    case LineStopBits::One: break;
    }
    return SerialStopBits::One;
}

} // namespace

std::shared_ptr<PortConnection> PortConnection::open(const QString &device, const LineSettings &line)
{
    SerialSettings settings;
    settings.baud_rate = line.baud;
    settings.data_bits = line.data_bits;
    settings.parity = to_serial(line.parity);
    settings.stop_bits = to_serial(line.stop_bits);
    settings.read_timeout_ms = 50;
    settings.write_timeout_ms = 1000;
    QString error;
    std::shared_ptr<SerialPortHandle> handle = SerialPortHandle::open(device, settings, &error);
    if (!handle)
        throw PortError(error.toStdString());
    return std::shared_ptr<PortConnection>(new PortConnection(std::move(handle)));
}

PortConnection::PortConnection(std::shared_ptr<SerialPortHandle> handle)
    : handle_(std::move(handle))
{
}

PortConnection::~PortConnection()
{
    // This may follow an earlier close by one of the close methods.
    handle_->close();
}

bool PortConnection::is_open() const
{
    return handle_->is_open();
}

void PortConnection::fail(const QString &error) const
{
    throw PortError(error.toStdString());
}

// No value means the handle was closed, empty data means nothing arrived this time, and a fault
// throws. The wait is entered only when no bytes are queued.
std::optional<QByteArray> PortConnection::read_waiting(int max_bytes, int watch_fd, int idle_limit_ms)
{
    QString error;
    qint64 waiting = handle_->bytes_waiting(&error);
    if (waiting < 0)
        return closed_or_fail(error);
    QByteArray data;
    if (waiting == 0) {
        SerialPortHandle::Wake wake = SerialPortHandle::Wake::Cancelled;
        if (!handle_->wait_readable(idle_limit_ms, watch_fd, &wake, &error))
            return closed_or_fail(error);
        // The wait ended for another reason than data, so the caller gets empty data and can check
        // its own state before reading again.
        if (wake != SerialPortHandle::Wake::Readable)
            return data;
        waiting = handle_->bytes_waiting(&error);
        if (waiting < 0)
            return closed_or_fail(error);
        if (waiting == 0) {
            // Readable with nothing counted: an end of file (a hang-up) fails this read. Anything
            // else is a spurious wake-up, and a short pause keeps a stream of them from spinning.
            if (!handle_->read(1, 0, &data, &error))
                return closed_or_fail(error);
            if (data.isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return data;
        }
    }
    // With 5000 bytes waiting and max_bytes at 1024, this asks for 1024 and leaves the rest for
    // later calls.
    if (!handle_->read(std::min<qint64>(waiting, max_bytes), &data, &error))
        return closed_or_fail(error);
    return data;
}

std::optional<QByteArray> PortConnection::closed_or_fail(const QString &error) const
{
    // Checked after the failure, because a close from another thread can be what made the call
    // fail.
    if (!handle_->is_open())
        return std::nullopt;
    fail(error);
}

qint64 PortConnection::write_all(const QByteArray &data)
{
    QString error;
    const qint64 written = handle_->write(data, &error);
    if (written < 0)
        fail(error);
    // Returning from write is not enough: drain waits until the output has been sent, and its
    // failure throws even though the bytes were accepted.
    if (!handle_->drain(&error))
        fail(error);
    return written;
}

void PortConnection::cancel_flush_and_close()
{
    handle_->cancel_read();
    handle_->cancel_write();
    QString error;
    // The result is kept rather than thrown at once, so the handle is closed even when draining
    // fails. The error text is filled before the close.
    const bool drained = handle_->drain(&error);
    handle_->close();
    if (!drained)
        fail(error);
}

// Pending output is not waited for, so no drain error can arise here.
void PortConnection::cancel_read_and_close()
{
    handle_->cancel_read();
    handle_->close();
}

void PortConnection::close_quietly()
{
    handle_->close();
}
