// SerialPortHandle: one open serial device on termios, safe to share between threads.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

enum class SerialParity { None, Even, Odd, Mark, Space };

// OneAndHalf sets the two-stop-bit flag, as POSIX does: UARTs send 1.5 stop bits for 5 data bits
// with it and 2 otherwise.
enum class SerialStopBits { One, OneAndHalf, Two };

// RtsCts is CRTSCTS; XonXoff is IXON and IXOFF with DC1/DC3 as the start and stop characters.
enum class SerialFlowControl { None, RtsCts, XonXoff };

// The modem status and control lines, as TIOCMGET reports them.
struct SerialModemLines {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
    bool dtr = false;
    bool rts = false;
    bool operator==(const SerialModemLines &other) const
    {
        return cts == other.cts && dsr == other.dsr && dcd == other.dcd && ri == other.ri && dtr == other.dtr
               && rts == other.rts;
    }
    bool operator!=(const SerialModemLines &other) const { return !(*this == other); }
};

// Bounds and steers one write from another thread: a write that the device takes no byte of for
// stall_timeout_ms fails; setting stop and then calling cancel_write() ends it; written follows the
// bytes taken so far, for a progress display.
struct SerialWriteControl {
    int stall_timeout_ms = -1; // negative: no limit
    std::atomic<qint64> written {0};
    std::atomic<bool> stop {false};
    bool stalled = false; // set by the write that failed for want of progress
};

struct SerialSettings {
    qint64 baud_rate = 9600; // any rate the driver accepts, e.g. 380400
    int data_bits = 8;       // 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stop_bits = SerialStopBits::One;
    SerialFlowControl flow_control = SerialFlowControl::None;
    // Longest wait of read() for the bytes it asked for, and of write() and drain() for the device
    // to take the bytes; negative waits without limit (cancel_read/cancel_write/close still end it).
    int read_timeout_ms = -1;
    int write_timeout_ms = -1;
};

// One open serial device on POSIX termios: raw mode, any baud rate (termios2 with BOTHER), 5 to 8
// data bits, parity none/even/odd/mark/space, no, hardware or software flow control, opened with
// O_NOCTTY.
//
// A device is open at most once in the whole process (its canonical path is registered, so a link
// and its target count as the same device), and an exclusive flock keeps other programs that honour
// it away (as other serial terminals on Linux do).
//
// Thread safety: every member function may be called from any thread at any time, also while
// another thread is blocked in read(), write() or drain() on the same handle. One read and one
// write (or drain) can run at the same time; a second reader (or writer) waits for the first.
// close() wakes every blocked call, waits until none is inside the descriptor any more, and only
// then closes it, so no call ever uses a closed or reused descriptor. After close() every call fails
// with "Port is not open". The handle is shared through std::shared_ptr; the last owner's release
// closes the device.
//
// Failures are reported by the result (false, -1) and a message in *error (error may be null).
class SerialPortHandle
{
public:
    // Opens path with settings. On failure returns null and sets *error, e.g.
    // "Could not open /dev/ttyUSB0: No such file or directory",
    // "/dev/ttyV0 is already open in this program",
    // "/dev/ttyUSB0 is locked by another program",
    // "Unsupported number of data bits: 9 (5 to 8 are supported)".
    static std::shared_ptr<SerialPortHandle> open(const QString &path, const SerialSettings &settings,
                                                  QString *error = nullptr);

    ~SerialPortHandle();
    SerialPortHandle(const SerialPortHandle &) = delete;
    SerialPortHandle &operator=(const SerialPortHandle &) = delete;

    QString path() const { return path_; }                     // as given to open()
    QString canonical_path() const { return canonical_path_; } // links resolved
    // The settings in force: those of open(), or of the last apply_settings() that succeeded.
    SerialSettings settings() const;
    bool is_open() const;

    // Changes the line settings of the open device (the timeouts too). On failure the device keeps
    // the settings it had and settings() is unchanged.
    bool apply_settings(const SerialSettings &settings, QString *error = nullptr);

    // Whether the device has modem lines at all (a pty has none); found once, at open.
    bool has_modem_lines() const { return has_modem_lines_; }
    bool modem_lines(SerialModemLines *lines, QString *error = nullptr);
    bool set_dtr(bool on, QString *error = nullptr);
    bool set_rts(bool on, QString *error = nullptr);
    // Holds the line in the break condition for duration_ms (ended early by close()), without
    // waiting for queued output first.
    bool send_break(int duration_ms, QString *error = nullptr);

    // Bytes received and not read yet (TIOCINQ); -1 on failure. A device that has gone away (a
    // hung-up tty) is a failure here, never 0.
    qint64 bytes_waiting(QString *error = nullptr);

    // Reads until max_bytes have come or the read timeout has passed, whichever is first, and
    // appends them to *data. Returns true with fewer bytes (possibly none) on a timeout or a
    // cancel_read(); false on a failure (end of file included), *data then holding what came before.
    bool read(qint64 max_bytes, QByteArray *data, QString *error = nullptr);
    bool read(qint64 max_bytes, int timeout_ms, QByteArray *data, QString *error = nullptr);
    // Waits at most timeout_ms (negative: no limit) for a first byte, then appends what has come,
    // at most max_bytes, without waiting further. True with no bytes on a timeout, cancel_read()
    // or close(); false on a failure (end of file included).
    bool read_available(qint64 max_bytes, int timeout_ms, QByteArray *data, QString *error = nullptr);

    // Writes all of data, waiting while the device is full for at most the write timeout in all.
    // Returns data.size(), or -1 on a failure, a timeout or a cancel_write() (the message says how
    // many bytes went out before).
    qint64 write(const QByteArray &data, QString *error = nullptr);
    // The same, bounded and steered by *control instead of the write timeout: returns data.size(),
    // or -1 on a failure, a stall or a stop (control->stop then tells which).
    qint64 write(const QByteArray &data, SerialWriteControl *control, QString *error = nullptr);

    // Waits until the bytes written so far have been handed to the device (bounded by the write
    // timeout, ended by cancel_write()).
    bool drain(QString *error = nullptr);
    // Throws away received bytes not read yet and/or written bytes not sent yet.
    bool discard(bool input, bool output, QString *error = nullptr);

    // What ended a wait_readable().
    enum class Wake { Readable, Other, Cancelled, TimedOut };
    // Waits without reading until the device has bytes, reports a hang-up or an error (a read or
    // bytes_waiting() then says which), other_fd (when not negative) becomes readable, a
    // cancel_read() or close() comes, or timeout_ms passes (negative: no limit). It counts as a
    // read: one at a time, and close() wakes it. Returns false with *error on a failure.
    bool wait_readable(int timeout_ms, int other_fd, Wake *wake, QString *error = nullptr);

    // End a read (or write/drain) that is blocked right now; one that starts later is not affected.
    void cancel_read();
    void cancel_write();

    // Closes the device once no other call uses it (see above), and never waits for its output:
    // what a write that did not finish left queued is thrown away, and output still queued after a
    // finished write drains on a thread of its own (thrown away too once it stops moving), the
    // device counting as open in this program until then. Safe to call more than once.
    void close();

private:
    class Use;

    SerialPortHandle(QString path, QString canonical_path, const SerialSettings &settings, int fd, int read_wake,
                     int write_wake, bool has_modem_lines);
    bool acquire(int *fd, QString *error);
    void release();
    bool wait_fd(int fd, short events, int wake_fd, int timeout_ms, const std::atomic<std::uint64_t> &cancels,
                 std::uint64_t cancels_at_start, QString *error, bool *cancelled, int other_fd = -1,
                 short *revents = nullptr, bool *other_ready = nullptr);
    qint64 write_bounded(const QByteArray &data, int total_timeout_ms, SerialWriteControl *control, QString *error);
    bool set_modem_bit(int bit, bool on, QString *error);

    const QString path_;
    const QString canonical_path_;
    const bool has_modem_lines_;
    SerialSettings settings_; // guarded by settings_mutex_
    mutable std::mutex settings_mutex_;

    mutable std::mutex state_mutex_;
    std::condition_variable state_changed_;
    int fd_ = -1;      // guarded by state_mutex_
    int users_ = 0;    // calls inside the descriptor right now; guarded by state_mutex_
    bool closing_ = false; // guarded by state_mutex_
    std::atomic<bool> closing_flag_ {false};
    // The last write did not finish (stopped, stalled, failed, or ended by close()).
    std::atomic<bool> output_abandoned_ {false};

    std::mutex read_mutex_;  // one reader at a time
    std::mutex write_mutex_; // one writer (write, drain) at a time
    int read_wake_fd_ = -1;  // eventfds that interrupt a blocked poll
    int write_wake_fd_ = -1;
    std::atomic<std::uint64_t> read_cancels_ {0};
    std::atomic<std::uint64_t> write_cancels_ {0};
};
