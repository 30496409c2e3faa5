// Checks of the virtual devices on disk (does a path lead somewhere, is it a link) and a watch on them.
#pragma once

#include <QString>

// Existence as the tool means it: through symbolic links, so a dangling link counts as absent.
bool exists_following_links(const QString &path);

// Whether the path itself is a symbolic link (dangling or not).
bool is_symlink(const QString &path);

// Tells when a device path may have stopped leading to its device: a descriptor that becomes
// readable when the name is removed, renamed or replaced in its folder, or the folder itself goes.
// Idle monitors wait on it beside their port, so a removed link is noticed at once without waking
// them on a timer. Without inotify (the per-user limit reached, say) fd() is -1 and the monitor
// falls back to a bounded wait.
class PathWatch
{
public:
    explicit PathWatch(const QString &path);
    ~PathWatch();
    PathWatch(const PathWatch &) = delete;
    PathWatch &operator=(const PathWatch &) = delete;

    int fd() const { return fd_; }
    // Reads the events that made fd() readable.
    void drain();

private:
    int fd_ = -1;
};
