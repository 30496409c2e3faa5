/*
 * Gives tests pseudo-terminals to stand for serial devices, either as two ends joined by a socat
 * child process or as a single pty whose master the test holds. Setup failures raise no exception:
 * they leave a false flag or a descriptor of -1, which callers must check before use. Reads and
 * writes go through non-blocking descriptors, with poll supplying short waits and an elapsed clock
 * bounding the loops.
 */
#include "socat_pair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace corvane_test {

SocatPair::SocatPair(const QString &directory)
{
    QString dir = directory;
    if (dir.isEmpty()) {
        // The temporary folder is owned here and removed with this object; a folder passed in
        // stays the caller's.
        own_dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvane-pty-XXXXXX"));
        dir = own_dir_->path();
    }
    a_ = dir + QStringLiteral("/a");
    b_ = dir + QStringLiteral("/b");
    started_ = start();
}

SocatPair::~SocatPair()
{
    kill();
}

qint64 SocatPair::pid() const
{
    return process_.processId();
}

bool SocatPair::start()
{
    // A killed socat leaves its links behind, pointing at pty numbers that other processes on
    // this machine soon get again: the wait below must see this socat's own links.
    QFile::remove(a_);
    QFile::remove(b_);
    process_.setProgram(QStringLiteral("socat"));
    process_.setArguments({QStringLiteral("pty,raw,echo=0,link=") + a_, QStringLiteral("pty,raw,echo=0,link=") + b_});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start();
    // Generous limits: on a loaded machine socat can take seconds to start and make its links.
    if (!process_.waitForStarted(30000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        // exists() follows symbolic links, so a link counts only once the pty it points at is
        // there as well.
        if (QFileInfo::exists(a_) && QFileInfo::exists(b_))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void SocatPair::kill()
{
    // Waiting for the end lets restart() start the same QProcess again, which is refused while the
    // old process still runs.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
    started_ = false;
}

bool SocatPair::restart()
{
    kill();
    started_ = start();
    return started_;
}

PtyDevice::PtyDevice()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128] = {};
    // The order matters: the slave can be opened only after grantpt and unlockpt have succeeded on
    // the master.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0
        || ::ptsname_r(master_, name, sizeof name) != 0) {
        if (master_ >= 0)
            ::close(master_);
        // -1 makes is_open() false and keeps the destructor from closing the descriptor a second
        // time.
        master_ = -1;
        return;
    }
    slave_ = QString::fromLocal8Bit(name);
    termios tio {};
    // Raw mode stops the terminal layer from echoing input or translating line ends, which would
    // alter the bytes a test compares.
    if (tcgetattr(master_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
}

PtyDevice::~PtyDevice()
{
    if (master_ >= 0)
        ::close(master_);
}

QByteArray PtyDevice::read_until_closed(int timeout_ms)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (clock.elapsed() < timeout_ms) {
        // With no slave open any more, the master reads what is left and then fails with EIO.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<int>(n));
            continue;
        }
        // EAGAIN means that a slave may still write, so the loop goes on; an interrupted read is
        // retried too.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
        // The wait is cut to 10 ms so that the time limit is checked again soon.
        pollfd p {master_, POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    return out;
}

RawPty::RawPty(const QString &path)
{
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios tio {};
    if (tcgetattr(fd_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

RawPty::~RawPty()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawPty::write_all(const QByteArray &data, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n > 0) {
            // A pty may take only part of the data; the next write goes on from this offset.
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The limit is checked only after a write that took nothing, so a transfer that keeps
        // moving is not cut off by it.
        if (clock.elapsed() > timeout_ms)
            return false;
        pollfd p {fd_, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    return true;
}

// The count is a threshold for stopping, not a cap: with count 10 and 25 bytes queued, one read
// can return all 25, so surplus output shows up in the result.
QByteArray RawPty::read_exactly(int count, int timeout_ms)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (out.size() < count && clock.elapsed() < timeout_ms) {
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<int>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

QByteArray RawPty::read_count_then_quiet(int count, int quiet_ms, int timeout_ms)
{
    QByteArray out = read_exactly(count, timeout_ms);
    // Each phase starts its own clock, so the call can last about twice timeout_ms.
    return out + read_until_quiet(quiet_ms, timeout_ms);
}

QByteArray RawPty::read_until_quiet(int quiet_ms, int timeout_ms)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (clock.elapsed() < timeout_ms) {
        pollfd p {fd_, POLLIN, 0};
        // The quiet period starts anew after each read: at 200 ms, bytes coming every 150 ms keep
        // the loop going until timeout_ms. Silence from the start returns an empty array.
        if (::poll(&p, 1, quiet_ms) <= 0)
            break;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<int>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

} // namespace corvane_test
