// The virtual devices on disk: whether a path leads somewhere, whether a running process holds the
// device it leads to, who may open a pair's devices, and a watch that tells when a path may have gone.
#pragma once

#include <QString>

#include <optional>
#include <set>

#include <sys/types.h>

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

// Whether path leads (through links) to a device that belongs to a running process, as the links of
// a live socat pair do: such a path is someone's and is never taken over. A pty counts when a
// running process names the path in its arguments (socat's "link={path}"): a pty number is given
// out again as soon as it is free, so the dangling link of a killed socat may lead to some other
// program's pty, and that link is still a leftover. Any other device counts when a process holds it.
bool belongs_to_a_running_process(const QString &path);

// The pty devices that the process pid holds: those it has open, and those whose other side it
// has open.
std::set<dev_t> ptys_held_by(qint64 pid);

// Whether path leads (through links) to one of the devices.
bool leads_to_one_of(const QString &path, const std::set<dev_t> &devices);

// Who may open a pair's devices: the user who runs the tool (the one who ran sudo, when it was
// started through sudo) and the members of the group Debian gives serial access ("dialout").
struct DeviceAccess {
    uid_t owner = 0;
    std::optional<gid_t> group;
};
DeviceAccess device_access();

// Gives the device that path leads to the owner and group of access, mode 0660 (0600 without a
// group, or when this user may not give the device that group). The change is made through a
// descriptor of the device itself after checking what it is: a character device, and one of
// expected when given; a link is followed only when follow_links is set. So a link swapped in the
// meantime can never turn the change onto another file. Throws std::runtime_error with the reason.
void secure_device(const QString &path, const DeviceAccess &access, bool follow_links,
                   const std::set<dev_t> *expected);

// An exclusive lock on a folder, held while it lives, so that copies of the tool choosing names and
// making pairs in the same folder take turns. It waits at most wait_ms for the lock and goes on
// without it after that (or where the folder cannot be locked).
class FolderLock
{
public:
    FolderLock(const QString &folder, int wait_ms);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};
