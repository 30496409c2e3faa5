// CaptureFile: appending, non-blocking writes with a bounded wait in memory.
#include "common/capture_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Gathers bytes in pending_ and passes them to a non-blocking descriptor when enough have piled
// up, when the single-shot timer fires, or at close(). flush() drops just what the system accepted
// and restarts the timer for the rest, so a stalled reader is tried again after each interval. Its
// errors go through fail(), which closes the file before it calls on_failure.
CaptureFile::CaptureFile(QObject *parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kFlushMs);
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
}

CaptureFile::~CaptureFile()
{
    close();
}

bool CaptureFile::open(const QString &path, bool truncate, QString *error)
{
    // Comes before the checks, so a failed open still ends the previous capture.
    close();
    if (path.isEmpty()) {
        *error = QString::fromLocal8Bit(std::strerror(ENOENT));
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // A terminal chosen as the file must not become the program's controlling terminal (its
    // hang-up would end the program), nor stay open in the programs it starts.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    const int fd = ::open(native.constData(), flags, 0666);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = QString::fromLocal8Bit(std::strerror(EISDIR));
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void CaptureFile::close()
{
    timer_.stop();
    if (fd_ < 0)
        return;
    // What waits still goes, unless the file takes nothing more right now.
    const char *data = pending_.constData();
    qint64 left = pending_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    pending_.clear();
    ::close(fd_);
    fd_ = -1;
}

void CaptureFile::write(const QByteArray &bytes)
{
    if (fd_ < 0 || bytes.isEmpty())
        return;
    pending_ += bytes;
    // A running timer is left alone below this size; restarting it would let a steady trickle
    // postpone the flush again and again.
    if (pending_.size() >= kWriteAt)
        flush();
    else if (!timer_.isActive())
        timer_.start();
}

bool CaptureFile::flush()
{
    timer_.stop();
    if (fd_ < 0)
        return false;
    qint64 done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.constData() + done, size_t(pending_.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A return of 0 sets no errno, so EIO stands in for it.
        fail(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO)));
        return false;
    }
    pending_.remove(0, int(done));
    // Tested after the write attempt: a burst above the limit passes if the file takes enough of
    // it.
    if (pending_.size() > kMaxPending) {
        fail(QStringLiteral("the file takes no more data"));
        return false;
    }
    if (!pending_.isEmpty())
        timer_.start();
    return true;
}

void CaptureFile::fail(const QString &error)
{
    // Emptied first, since close() would otherwise try to write the same bytes again.
    pending_.clear();
    close();
    if (on_failure)
        on_failure(error);
}
