// The virtual devices on disk: existence, holders, access rights, the folder lock and the path watch.
#include "virtualport/device_files.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unix98 pty devices: the slaves' majors (136 to 143) and the multiplexer /dev/ptmx (5, 2).
bool is_pty_device(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}
bool is_pty_multiplexer(dev_t device)
{
    return major(device) == 5 && minor(device) == 2;
}

std::runtime_error errno_error(int code, const QString &path)
{
    return std::runtime_error(std::string("[Errno ") + std::to_string(code) + "] " + std::strerror(code) + ": '" +
                              path.toStdString() + "'");
}

// The character device a path leads to, if it leads to one.
std::optional<dev_t> device_of(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return std::nullopt;
    return info.st_rdev;
}

// The names of the numbered entries of a /proc folder (pids, descriptors).
std::vector<std::string> numbered_entries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Calls found(descriptor number, what it leads to) for each open descriptor of pid that this user
// may inspect; stops when found returns true and then returns true.
template <typename Found>
bool for_each_descriptor(const std::string &pid, Found found)
{
    const std::string folder = "/proc/" + pid + "/fd";
    for (const std::string &fd : numbered_entries(folder)) {
        struct stat info {};
        if (::stat((folder + "/" + fd).c_str(), &info) == 0 && found(fd, info))
            return true;
    }
    return false;
}

// The pty index that a descriptor of /dev/ptmx stands for ("tty-index:" of its fdinfo).
std::optional<int> pty_index(const std::string &pid, const std::string &fd)
{
    QFile info(QString::fromStdString("/proc/" + pid + "/fdinfo/" + fd));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("tty-index:")) {
            bool ok = false;
            const int index = line.mid(10).trimmed().toInt(&ok);
            if (ok)
                return index;
        }
    }
    return std::nullopt;
}

// Whether an argument of process pid is the path, or ends a "key=" option with it, as socat's
// "pty,raw,echo=0,link={path}" does (the path followed by the end or a comma).
bool names_path(const std::string &pid, const QByteArray &path)
{
    QFile cmdline(QString::fromStdString("/proc/" + pid + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &argument : cmdline.readAll().split('\0')) {
        if (argument == path)
            return true;
        for (int at = argument.indexOf('=' + path); at >= 0; at = argument.indexOf('=' + path, at + 1)) {
            const int end = at + 1 + path.size();
            if (end == argument.size() || argument.at(end) == ',')
                return true;
        }
    }
    return false;
}

} // namespace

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

bool belongs_to_a_running_process(const QString &path)
{
    const std::optional<dev_t> device = device_of(path);
    if (!device)
        return false;
    const std::vector<std::string> pids = numbered_entries("/proc");
    if (is_pty_device(*device)) {
        const QByteArray wanted = path.toLocal8Bit();
        for (const std::string &pid : pids) {
            if (names_path(pid, wanted))
                return true;
        }
        return false;
    }
    for (const std::string &pid : pids) {
        const bool held = for_each_descriptor(pid, [&device](const std::string &, const struct stat &info) {
            return S_ISCHR(info.st_mode) && info.st_rdev == *device;
        });
        if (held)
            return true;
    }
    return false;
}

std::set<dev_t> ptys_held_by(qint64 pid)
{
    std::set<dev_t> devices;
    const std::string process = std::to_string(pid);
    for_each_descriptor(process, [&devices, &process](const std::string &fd, const struct stat &info) {
        if (!S_ISCHR(info.st_mode))
            return false;
        if (is_pty_device(info.st_rdev)) {
            devices.insert(info.st_rdev);
        } else if (is_pty_multiplexer(info.st_rdev)) {
            if (const std::optional<int> index = pty_index(process, fd)) {
                if (const std::optional<dev_t> slave = device_of(QStringLiteral("/dev/pts/%1").arg(*index)))
                    devices.insert(*slave);
            }
        }
        return false;
    });
    return devices;
}

bool leads_to_one_of(const QString &path, const std::set<dev_t> &devices)
{
    const std::optional<dev_t> device = device_of(path);
    return device && devices.count(*device) > 0;
}

DeviceAccess device_access()
{
    DeviceAccess access;
    access.owner = ::getuid();
    // Started through sudo, the devices are for the user who ran it, not for root.
    const char *sudo_uid = std::getenv("SUDO_UID");
    if (access.owner == 0 && sudo_uid && *sudo_uid) {
        char *end = nullptr;
        errno = 0;
        const unsigned long uid = std::strtoul(sudo_uid, &end, 10);
        if (errno == 0 && end && *end == '\0' && uid < static_cast<unsigned long>(static_cast<uid_t>(-1)))
            access.owner = static_cast<uid_t>(uid);
    }
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *found = nullptr;
    if (::getgrnam_r("dialout", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        access.group = found->gr_gid;
    return access;
}

void secure_device(const QString &path, const DeviceAccess &access, bool follow_links,
                   const std::set<dev_t> *expected)
{
    // A descriptor of the file itself, without opening the device (no read or write right needed,
    // no tty side effects); every check and change below goes through it.
    const int flags = O_PATH | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.toLocal8Bit().constData(), flags);
    if (fd < 0)
        throw errno_error(errno, path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw errno_error(errno, path);
    if (!S_ISCHR(info.st_mode))
        throw std::runtime_error(path.toStdString() + " is not a device");
    if (expected && expected->count(info.st_rdev) == 0)
        throw std::runtime_error(path.toStdString() + " is not the pty that socat made");

    mode_t mode = access.group ? 0660 : 0600;
    const gid_t group = access.group ? *access.group : static_cast<gid_t>(-1);
    if (::fchownat(fd, "", access.owner, group, AT_EMPTY_PATH) != 0) {
        const int code = errno;
        // A user outside the group may not hand the device to it: then it is the user's alone.
        if (code != EPERM || !access.group ||
            ::fchownat(fd, "", access.owner, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0)
            throw errno_error(code, path);
        mode = 0600;
    }
    // The descriptor's own entry in /proc names exactly the file it stands for.
    const QByteArray own = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    if (::chmod(own.constData(), mode) != 0)
        throw errno_error(errno, path);
}

FolderLock::FolderLock(const QString &folder, int wait_ms)
{
    fd_ = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // the lock goes with the descriptor
}
