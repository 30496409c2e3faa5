// One open virtual port, shared by its monitor thread and the GUI thread.
#pragma once

#include "virtualport/virtual_port_types.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class SerialPortHandle;

// An error of the port itself (the operating system or the port layer refused something).
class PortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One open virtual port, shared by its monitor thread and the GUI thread. The serial handle below
// it lets a close wake and wait out every call inside the descriptor, so a close never overlaps a
// query, a read or a write and a closed descriptor is never used again. This layer adds what the
// manager needs on top: a monitor whose handle was closed under it sees "not open", not an error.
class PortConnection
{
public:
    // Opens the device with the settings, a read timeout of 50 ms and a write timeout of 1 s.
    // Throws PortError when the device or a setting is refused.
    static std::shared_ptr<PortConnection> open(const QString &device, const LineSettings &settings);

    ~PortConnection();
    PortConnection(const PortConnection &) = delete;
    PortConnection &operator=(const PortConnection &) = delete;

    bool is_open() const;

    // The monitor's pass: if bytes wait, up to max_bytes of them. When none wait, it waits without
    // reading until bytes come, the device hangs up, watch_fd (when not negative) becomes readable,
    // a cancel or close comes, or idle_limit_ms passes (negative: no limit), and hands back what
    // that wait found: nothing, or the first bytes when it was woken by them. No value when the
    // connection is closed; an empty array when nothing came. Throws PortError.
    std::optional<QByteArray> read_waiting(int max_bytes, int watch_fd, int idle_limit_ms);

    // Writes all of data within the write timeout and passes it on (drain); returns the count.
    // Throws PortError, "Write timeout" included, and when the connection is closed.
    qint64 write_all(const QByteArray &data);

    // The stop protocol's close: pending read and write cancelled, output flushed, closed.
    // Throws PortError when one of them fails; the connection is closed all the same.
    void cancel_flush_and_close();
    // The monitor's own close at its end: pending read cancelled, closed.
    void cancel_read_and_close();
    // Closes, ignoring failures.
    void close_quietly();

private:
    explicit PortConnection(std::shared_ptr<SerialPortHandle> handle);
    [[noreturn]] void fail(const QString &error) const;
    // A failed call on a handle that is no longer open was ended by a close, not by an error of the
    // port: no value then; otherwise it throws.
    std::optional<QByteArray> closed_or_fail(const QString &error) const;

    std::shared_ptr<SerialPortHandle> handle_;
};
