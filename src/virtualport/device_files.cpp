// Checks of the virtual devices on disk, and the watch that tells when a device path may have gone.
#include "virtualport/device_files.h"

#include <QByteArray>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

bool exists_following_links(const QString &path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0;
}

bool is_symlink(const QString &path)
{
    struct stat info {};
    return ::lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

PathWatch::PathWatch(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    // Any change of a name in the folder wakes the watcher: the monitor then tests its own path, so
    // nothing is missed by matching names here.
    const uint32_t events = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;
    if (::inotify_add_watch(fd_, folder.toLocal8Bit().constData(), events) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

PathWatch::~PathWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void PathWatch::drain()
{
    if (fd_ < 0)
        return;
    alignas(struct inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
}
