// SerialPortHandle: termios2 line settings, registry of open devices, cancellable blocking I/O.
#include "common/serial_port_handle.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

// termios2 and BOTHER come from the kernel's own header; glibc's <termios.h> declares a
// different struct termios and must stay out of this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString system_message(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void set_error(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// Canonical paths of the devices open in this process; true for those whose descriptor is still
// being closed in the background (see close_in_background). Never destroyed: a background close
// may end after the program's statics are gone.
std::mutex &registry_mutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, bool> &registry()
{
    static auto *paths = new std::map<std::string, bool>;
    return *paths;
}

// False with *closing telling whether the device is open or still closing.
bool register_path(const std::string &canonical, bool *closing)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    const auto it = registry().find(canonical);
    if (it != registry().end()) {
        *closing = it->second;
        return false;
    }
    registry().emplace(canonical, false);
    return true;
}

void mark_closing(const std::string &canonical)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry()[canonical] = true;
}

void unregister_path(const std::string &canonical)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().erase(canonical);
}

// How long queued output may stand still before a close throws it away: the time of 64
// characters of up to 12 bits, at least 2 s.
int stall_limit_ms(qint64 baud_rate)
{
    const qint64 ms = 64 * 12 * 1000 / qMax<qint64>(1, baud_rate);
    return static_cast<int>(std::clamp<qint64>(ms, 2000, INT_MAX));
}

// Longest a background close lets queued output drain, however slowly it moves (the kernel's
// own default bound for a closing serial port).
constexpr int kCloseDrainLimitMs = 30000;

// The last close of a tty waits until its queued output is sent, up to the driver's closing_wait
// (30 s on most UARTs and USB adapters), and a line held by RTS/CTS never sends it. So the
// descriptor is closed on a thread of its own: queued output may drain while it keeps moving; once
// it stops moving for stall_ms it is thrown away, then the descriptor goes.
void close_in_background(int fd, int stall_ms, std::string canonical)
{
    mark_closing(canonical);
    std::thread([fd, stall_ms, canonical = std::move(canonical)] {
        QElapsedTimer since_progress;
        since_progress.start();
        QElapsedTimer clock;
        clock.start();
        int last = INT_MAX;
        for (;;) {
            int queued = 0;
            if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
                break;
            if (queued < last) {
                last = queued;
                since_progress.restart();
            }
            if (since_progress.elapsed() >= stall_ms || clock.elapsed() >= kCloseDrainLimitMs) {
                ::ioctl(fd, TCFLSH, TCOFLUSH);
                break;
            }
            ::poll(nullptr, 0, 10);
        }
        ::close(fd);
        unregister_path(canonical);
    }).detach();
}

void close_quietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void signal_wake(int wake_fd)
{
    if (wake_fd < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter already wakes every poller; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
}

void drain_wake(int wake_fd)
{
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_fd, &value, sizeof value);
}

// Milliseconds left until a deadline; -1 without a deadline.
int remaining_ms(const QElapsedTimer &clock, int timeout_ms)
{
    if (timeout_ms < 0)
        return -1;
    const qint64 left = timeout_ms - clock.elapsed();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool apply_line_settings(int fd, const SerialSettings &settings, QString *error)
{
    termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        const int code = errno;
        set_error(error, code == ENOTTY ? QStringLiteral("Not a serial port: %1").arg(system_message(code))
                                        : QStringLiteral("Could not read the line settings: %1").arg(system_message(code)));
        return false;
    }

    // Raw mode: bytes pass unchanged both ways, no echo, no signals; software flow control only
    // when asked for (below).
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                                           | IXANY | INPCK | IUCLC | IMAXBEL);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // VMIN 1 makes an empty read fail with EAGAIN (the fd is non-blocking) rather than return 0,
    // so that 0 keeps meaning the device hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (settings.data_bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    switch (settings.parity) {
    case SerialParity::None: break;
    case SerialParity::Even: tio.c_cflag |= PARENB; break;
    case SerialParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SerialParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.stop_bits != SerialStopBits::One)
        tio.c_cflag |= CSTOPB;
    switch (settings.flow_control) {
    case SerialFlowControl::None: break;
    case SerialFlowControl::RtsCts: tio.c_cflag |= CRTSCTS; break;
    case SerialFlowControl::XonXoff:
        tio.c_iflag |= IXON | IXOFF;
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
        break;
    }

    // BOTHER takes the rate from c_ospeed as a number, so rates outside the Bnnn table work too;
    // CIBAUD left 0 means the input rate follows the output rate.
    tio.c_cflag |= BOTHER;
    tio.c_ospeed = static_cast<speed_t>(settings.baud_rate);
    tio.c_ispeed = static_cast<speed_t>(settings.baud_rate);

    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        const int code = errno;
        set_error(error, QStringLiteral("Could not apply the line settings: %1").arg(system_message(code)));
        return false;
    }
    // Nothing is read back: a pty keeps the rate but always reports 8 data bits and no parity.
    return true;
}

bool check_settings(const SerialSettings &settings, QString *error)
{
    if (settings.data_bits < 5 || settings.data_bits > 8) {
        set_error(error, QStringLiteral("Unsupported number of data bits: %1 (5 to 8 are supported)")
                             .arg(settings.data_bits));
        return false;
    }
    if (settings.baud_rate <= 0 || settings.baud_rate > INT_MAX) {
        set_error(error, QStringLiteral("Unsupported baud rate: %1").arg(settings.baud_rate));
        return false;
    }
    return true;
}

} // namespace

// Marks one call as inside the descriptor for as long as it lives.
class SerialPortHandle::Use
{
public:
    Use(SerialPortHandle &handle, QString *error)
        : handle_(handle)
        , ok_(handle.acquire(&fd_, error))
    {
    }
    ~Use()
    {
        if (ok_)
            handle_.release();
    }
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

private:
    SerialPortHandle &handle_;
    int fd_ = -1;
    bool ok_;
};

std::shared_ptr<SerialPortHandle> SerialPortHandle::open(const QString &path, const SerialSettings &settings,
                                                         QString *error)
{
    if (path.isEmpty()) {
        set_error(error, QStringLiteral("No device given"));
        return nullptr;
    }
    if (!check_settings(settings, error))
        return nullptr;

    const QByteArray native = path.toLocal8Bit();
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved)) {
        const int code = errno;
        set_error(error, QStringLiteral("Could not open %1: %2").arg(path, system_message(code)));
        return nullptr;
    }
    const std::string canonical(resolved);
    bool closing = false;
    if (!register_path(canonical, &closing)) {
        set_error(error, closing ? QStringLiteral("%1 is still closing: it sends the last bytes written to it first")
                                       .arg(path)
                                 : QStringLiteral("%1 is already open in this program").arg(path));
        return nullptr;
    }

    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        unregister_path(canonical);
        set_error(error, QStringLiteral("Could not open %1: %2").arg(path, system_message(code)));
        return nullptr;
    }
    const auto fail = [&](const QString &message) {
        ::close(fd);
        unregister_path(canonical);
        set_error(error, message);
        return nullptr;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK)
            return fail(QStringLiteral("%1 is locked by another program").arg(path));
        return fail(QStringLiteral("Could not lock %1: %2").arg(path, system_message(code)));
    }
    QString settings_error;
    if (!apply_line_settings(fd, settings, &settings_error))
        return fail(QStringLiteral("%1: %2").arg(path, settings_error));

    const int read_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int write_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (read_wake < 0 || write_wake < 0) {
        const int code = errno;
        close_quietly(read_wake);
        close_quietly(write_wake);
        return fail(QStringLiteral("Could not open %1: %2").arg(path, system_message(code)));
    }
    // A pty (and any other tty without a modem) refuses TIOCMGET.
    int modem_bits = 0;
    const bool has_modem_lines = ::ioctl(fd, TIOCMGET, &modem_bits) == 0;
    return std::shared_ptr<SerialPortHandle>(new SerialPortHandle(path, QString::fromLocal8Bit(resolved), settings, fd,
                                                                  read_wake, write_wake, has_modem_lines));
}

SerialPortHandle::SerialPortHandle(QString path, QString canonical_path, const SerialSettings &settings, int fd,
                                   int read_wake, int write_wake, bool has_modem_lines)
    : path_(std::move(path))
    , canonical_path_(std::move(canonical_path))
    , has_modem_lines_(has_modem_lines)
    , settings_(settings)
    , fd_(fd)
    , read_wake_fd_(read_wake)
    , write_wake_fd_(write_wake)
{
}

SerialPortHandle::~SerialPortHandle()
{
    close();
    close_quietly(read_wake_fd_);
    close_quietly(write_wake_fd_);
}

SerialSettings SerialPortHandle::settings() const
{
    std::lock_guard<std::mutex> lock(settings_mutex_);
    return settings_;
}

bool SerialPortHandle::apply_settings(const SerialSettings &settings, QString *error)
{
    if (!check_settings(settings, error))
        return false;
    Use use(*this, error);
    if (!use.ok())
        return false;
    std::lock_guard<std::mutex> lock(settings_mutex_);
    if (!apply_line_settings(use.fd(), settings, error))
        return false;
    settings_ = settings;
    return true;
}

bool SerialPortHandle::modem_lines(SerialModemLines *lines, QString *error)
{
    Use use(*this, error);
    if (!use.ok())
        return false;
    int bits = 0;
    if (::ioctl(use.fd(), TIOCMGET, &bits) != 0) {
        set_error(error, system_message(errno));
        return false;
    }
    lines->cts = bits & TIOCM_CTS;
    lines->dsr = bits & TIOCM_DSR;
    lines->dcd = bits & TIOCM_CAR;
    lines->ri = bits & TIOCM_RNG;
    lines->dtr = bits & TIOCM_DTR;
    lines->rts = bits & TIOCM_RTS;
    return true;
}

bool SerialPortHandle::set_modem_bit(int bit, bool on, QString *error)
{
    Use use(*this, error);
    if (!use.ok())
        return false;
    if (::ioctl(use.fd(), on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
        set_error(error, system_message(errno));
        return false;
    }
    return true;
}

bool SerialPortHandle::set_dtr(bool on, QString *error)
{
    return set_modem_bit(TIOCM_DTR, on, error);
}

bool SerialPortHandle::set_rts(bool on, QString *error)
{
    return set_modem_bit(TIOCM_RTS, on, error);
}

bool SerialPortHandle::send_break(int duration_ms, QString *error)
{
    // TCSBRK would first wait for queued output, which a stalled device may never take.
    Use use(*this, error);
    if (!use.ok())
        return false;
    if (::ioctl(use.fd(), TIOCSBRK) != 0) {
        set_error(error, system_message(errno));
        return false;
    }
    // Short sleeps rather than a wake-up descriptor, whose wake-ups belong to the reader and writer.
    QElapsedTimer clock;
    clock.start();
    for (int left = duration_ms; left > 0 && !closing_flag_.load(); left = remaining_ms(clock, duration_ms))
        ::usleep(static_cast<useconds_t>(qMin(left, 10)) * 1000);
    if (::ioctl(use.fd(), TIOCCBRK) != 0) {
        set_error(error, system_message(errno));
        return false;
    }
    return true;
}

bool SerialPortHandle::is_open() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return fd_ >= 0 && !closing_;
}

bool SerialPortHandle::acquire(int *fd, QString *error)
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (fd_ < 0 || closing_) {
        set_error(error, QStringLiteral("Port is not open"));
        return false;
    }
    ++users_;
    *fd = fd_;
    return true;
}

void SerialPortHandle::release()
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (--users_ == 0)
        state_changed_.notify_all();
}

void SerialPortHandle::close()
{
    int fd = -1;
    {
        std::unique_lock<std::mutex> lock(state_mutex_);
        if (closing_) {
            // Another thread is closing: return once it is done.
            state_changed_.wait(lock, [this] { return !closing_; });
            return;
        }
        if (fd_ < 0)
            return;
        closing_ = true;
        closing_flag_.store(true);
    }
    signal_wake(read_wake_fd_);
    signal_wake(write_wake_fd_);
    {
        std::unique_lock<std::mutex> lock(state_mutex_);
        state_changed_.wait(lock, [this] { return users_ == 0; });
        fd = fd_;
        fd_ = -1;
    }
    // What a write that did not finish left queued is not sent after it: it was stopped, or the
    // device took nothing for long, or the close itself ended it.
    if (output_abandoned_.load())
        ::ioctl(fd, TCFLSH, TCOFLUSH);
    // The lock goes with the descriptor.
    std::string canonical = canonical_path_.toLocal8Bit().toStdString();
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        close_in_background(fd, stall_limit_ms(settings().baud_rate), std::move(canonical));
    } else {
        ::close(fd);
        unregister_path(canonical);
    }
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        closing_ = false;
    }
    state_changed_.notify_all();
}

void SerialPortHandle::cancel_read()
{
    read_cancels_.fetch_add(1);
    signal_wake(read_wake_fd_);
}

void SerialPortHandle::cancel_write()
{
    write_cancels_.fetch_add(1);
    signal_wake(write_wake_fd_);
}

// Waits until fd is ready for events, the wake descriptor fires, other_fd (if not negative) is
// readable, or the time is up. Returns false with *error on a poll failure; *cancelled tells
// whether a cancel or a close ended the wait, *revents what fd reported, *other_ready whether
// other_fd is readable.
bool SerialPortHandle::wait_fd(int fd, short events, int wake_fd, int timeout_ms,
                               const std::atomic<std::uint64_t> &cancels, std::uint64_t cancels_at_start,
                               QString *error, bool *cancelled, int other_fd, short *revents, bool *other_ready)
{
    *cancelled = false;
    if (revents)
        *revents = 0;
    if (other_ready)
        *other_ready = false;
    if (closing_flag_.load() || cancels.load() != cancels_at_start) {
        *cancelled = true;
        return true;
    }
    // poll() skips an entry with a negative descriptor.
    pollfd fds[3] = {{fd, events, 0}, {wake_fd, POLLIN, 0}, {other_fd, POLLIN, 0}};
    const int n = ::poll(fds, 3, timeout_ms);
    if (n < 0) {
        if (errno == EINTR)
            return true;
        set_error(error, system_message(errno));
        return false;
    }
    if (fds[1].revents & POLLIN)
        drain_wake(wake_fd);
    if (closing_flag_.load() || cancels.load() != cancels_at_start)
        *cancelled = true;
    if (fds[0].revents & POLLNVAL) {
        set_error(error, system_message(EBADF));
        return false;
    }
    if (revents)
        *revents = fds[0].revents;
    if (other_ready)
        *other_ready = (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

bool SerialPortHandle::wait_readable(int timeout_ms, int other_fd, Wake *wake, QString *error)
{
    std::lock_guard<std::mutex> reader(read_mutex_);
    *wake = Wake::Cancelled;
    Use use(*this, error);
    if (!use.ok())
        return false;
    const std::uint64_t cancels_at_start = read_cancels_.load();
    drain_wake(read_wake_fd_);
    bool cancelled = false;
    short revents = 0;
    bool other_ready = false;
    if (!wait_fd(use.fd(), POLLIN, read_wake_fd_, timeout_ms, read_cancels_, cancels_at_start, error, &cancelled,
                 other_fd, &revents, &other_ready))
        return false;
    if (cancelled)
        *wake = Wake::Cancelled;
    else if (revents & (POLLIN | POLLHUP | POLLERR))
        *wake = Wake::Readable;
    else if (other_ready)
        *wake = Wake::Other;
    else
        *wake = Wake::TimedOut;
    return true;
}

qint64 SerialPortHandle::bytes_waiting(QString *error)
{
    Use use(*this, error);
    if (!use.ok())
        return -1;
    int count = 0;
    if (::ioctl(use.fd(), TIOCINQ, &count) != 0) {
        set_error(error, system_message(errno));
        return -1;
    }
    return count;
}

bool SerialPortHandle::read(qint64 max_bytes, QByteArray *data, QString *error)
{
    return read(max_bytes, settings().read_timeout_ms, data, error);
}

bool SerialPortHandle::read_available(qint64 max_bytes, int timeout_ms, QByteArray *data, QString *error)
{
    std::lock_guard<std::mutex> reader(read_mutex_);
    Use use(*this, error);
    if (!use.ok())
        return false;
    if (max_bytes <= 0)
        return true;
    const std::uint64_t cancels_at_start = read_cancels_.load();
    drain_wake(read_wake_fd_);

    QElapsedTimer clock;
    clock.start();
    const int start_size = data->size();
    const qint64 wanted = qMin<qint64>(max_bytes, INT_MAX - start_size);
    data->resize(static_cast<int>(start_size + wanted));
    bool ok = true;
    qint64 got = 0;
    for (;;) {
        const ssize_t n = ::read(use.fd(), data->data() + start_size, static_cast<size_t>(wanted));
        if (n > 0) {
            got = n;
            break;
        }
        if (n == 0) {
            set_error(error, QStringLiteral("Device disconnected"));
            ok = false;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            set_error(error, system_message(errno));
            ok = false;
            break;
        }
        const int left = remaining_ms(clock, timeout_ms);
        if (left == 0)
            break;
        bool cancelled = false;
        if (!wait_fd(use.fd(), POLLIN, read_wake_fd_, left, read_cancels_, cancels_at_start, error, &cancelled)) {
            ok = false;
            break;
        }
        if (cancelled)
            break;
    }
    data->resize(start_size + static_cast<int>(got));
    return ok;
}

bool SerialPortHandle::read(qint64 max_bytes, int timeout_ms, QByteArray *data, QString *error)
{
    std::lock_guard<std::mutex> reader(read_mutex_);
    Use use(*this, error);
    if (!use.ok())
        return false;
    if (max_bytes <= 0)
        return true;
    const std::uint64_t cancels_at_start = read_cancels_.load();
    drain_wake(read_wake_fd_);

    QElapsedTimer clock;
    clock.start();
    const int start_size = data->size();
    const qint64 wanted = qMin<qint64>(max_bytes, INT_MAX - start_size);
    // Grow the buffer with what arrives rather than by what was asked for.
    const qint64 step = 64 * 1024;
    qint64 got = 0;
    bool ok = true;
    while (got < wanted) {
        const qint64 piece = qMin(wanted - got, step);
        if (data->size() < start_size + got + piece)
            data->resize(static_cast<int>(start_size + got + piece));
        const ssize_t n = ::read(use.fd(), data->data() + start_size + got, static_cast<size_t>(piece));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0) {
            // A tty reads end of file only once its device has hung up.
            set_error(error, QStringLiteral("Device disconnected"));
            ok = false;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            set_error(error, system_message(errno));
            ok = false;
            break;
        }
        const int left = remaining_ms(clock, timeout_ms);
        if (left == 0)
            break;
        bool cancelled = false;
        if (!wait_fd(use.fd(), POLLIN, read_wake_fd_, left, read_cancels_, cancels_at_start, error, &cancelled)) {
            ok = false;
            break;
        }
        if (cancelled)
            break;
    }
    data->resize(start_size + static_cast<int>(got));
    return ok;
}

qint64 SerialPortHandle::write(const QByteArray &data, QString *error)
{
    return write_bounded(data, settings().write_timeout_ms, nullptr, error);
}

qint64 SerialPortHandle::write(const QByteArray &data, SerialWriteControl *control, QString *error)
{
    return write_bounded(data, -1, control, error);
}

qint64 SerialPortHandle::write_bounded(const QByteArray &data, int total_timeout_ms, SerialWriteControl *control,
                                       QString *error)
{
    std::lock_guard<std::mutex> writer(write_mutex_);
    Use use(*this, error);
    if (!use.ok())
        return -1;
    const std::uint64_t cancels_at_start = write_cancels_.load();
    drain_wake(write_wake_fd_);

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer since_progress;
    since_progress.start();
    const int stall_ms = control ? control->stall_timeout_ms : -1;
    qint64 done = 0;
    const qint64 total = data.size();
    const auto failed = [&](const QString &why) {
        set_error(error, done > 0 ? QStringLiteral("%1 (%2 of %3 bytes written)").arg(why).arg(done).arg(total) : why);
        output_abandoned_.store(true);
        return qint64(-1);
    };
    while (done < total) {
        // The stop flag is set before the wake-up is signalled, so a wake-up drained above is never lost.
        if (control && control->stop.load())
            return failed(QStringLiteral("Write stopped"));
        const ssize_t n = ::write(use.fd(), data.constData() + done, static_cast<size_t>(total - done));
        if (n > 0) {
            done += n;
            if (control)
                control->written.store(done);
            since_progress.restart();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return failed(system_message(errno));
        int left = remaining_ms(clock, total_timeout_ms);
        if (left == 0)
            return failed(QStringLiteral("Write timeout"));
        const int stall_left = remaining_ms(since_progress, stall_ms);
        if (stall_left == 0) {
            control->stalled = true;
            return failed(QStringLiteral("No byte taken for %1 ms").arg(stall_ms));
        }
        if (stall_left >= 0)
            left = left < 0 ? stall_left : qMin(left, stall_left);
        bool cancelled = false;
        QString poll_error;
        if (!wait_fd(use.fd(), POLLOUT, write_wake_fd_, left, write_cancels_, cancels_at_start, &poll_error,
                     &cancelled))
            return failed(poll_error);
        if (cancelled)
            return failed(closing_flag_.load() ? QStringLiteral("Port closed") : QStringLiteral("Write cancelled"));
    }
    output_abandoned_.store(false);
    return total;
}

bool SerialPortHandle::drain(QString *error)
{
    std::lock_guard<std::mutex> writer(write_mutex_);
    Use use(*this, error);
    if (!use.ok())
        return false;
    const std::uint64_t cancels_at_start = write_cancels_.load();
    drain_wake(write_wake_fd_);

    // tcdrain() cannot be interrupted, so wait in steps while the output queue empties and only
    // then let the driver finish the last bytes.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int queued = 0;
        if (::ioctl(use.fd(), TIOCOUTQ, &queued) != 0) {
            set_error(error, system_message(errno));
            return false;
        }
        if (queued <= 0)
            break;
        int left = remaining_ms(clock, settings().write_timeout_ms);
        if (left == 0) {
            set_error(error, QStringLiteral("Drain timeout (%1 bytes not sent)").arg(queued));
            return false;
        }
        left = left < 0 ? 10 : qMin(left, 10);
        pollfd wake {write_wake_fd_, POLLIN, 0};
        if (::poll(&wake, 1, left) > 0)
            drain_wake(write_wake_fd_);
        if (closing_flag_.load() || write_cancels_.load() != cancels_at_start) {
            set_error(error, QStringLiteral("Drain cancelled"));
            return false;
        }
    }
    if (::ioctl(use.fd(), TCSBRK, 1) != 0) {
        set_error(error, system_message(errno));
        return false;
    }
    return true;
}

bool SerialPortHandle::discard(bool input, bool output, QString *error)
{
    Use use(*this, error);
    if (!use.ok())
        return false;
    if (!input && !output)
        return true;
    const int selector = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    if (::ioctl(use.fd(), TCFLSH, selector) != 0) {
        set_error(error, system_message(errno));
        return false;
    }
    return true;
}
