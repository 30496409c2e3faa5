/*
 * Gives the virtual port tests a controlled setting: captured standard output, temporary folders
 * in place of /dev and of PATH entries, linked ptys in place of tty0tty's devices, and views of
 * processes through /proc. Several helpers change process-wide state or mounts in the constructor
 * and put it back in the destructor, so overlapping ones must end in reverse order. A mount
 * namespace set up before main decides whether TntDevices mounts its ptys or links to them.
 */
#include "vport_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vport_test {

StdoutCapture::StdoutCapture()
{
    // Text already buffered belongs to the real output; unflushed, it would come out later, into
    // the capture.
    std::fflush(stdout);
    saved_fd_ = ::dup(1);
    capture_fd_ = ::memfd_create("vport-stdout", MFD_CLOEXEC);
    ::dup2(capture_fd_, 1);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    // Read while capture_fd_ is open and fd 1 still leads to it, since text() flushes stdout
    // first.
    const QByteArray captured = text().toUtf8();
    ::dup2(saved_fd_, 1);
    ::close(saved_fd_);
    ::close(capture_fd_);
    if (QTest::currentTestFailed()) {
        std::fwrite(captured.constData(), 1, static_cast<size_t>(captured.size()), stdout);
        std::fflush(stdout);
    }
}

QString StdoutCapture::text() const
{
    std::fflush(stdout);
    QByteArray out;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        // pread leaves the file offset alone. Fd 1 shares that offset, so a plain read from the
        // start would move the place where the next output lands.
        const ssize_t n = ::pread(capture_fd_, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<int>(n));
        offset += n;
    }
    return QString::fromUtf8(out);
}

QStringList StdoutCapture::lines() const
{
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped; an empty capture gives
    // an empty list.
    QStringList out = text().split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QStringList StdoutCapture::messages() const
{
    static const QRegularExpression prefix(QStringLiteral("^\\[DEBUG\\] \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList out;
    for (QString line : lines())
        out << line.remove(prefix);
    return out;
}

void StdoutCapture::reset()
{
    // Pending text must reach the file before the truncation, or it would turn up after the reset.
    // The seek moves fd 1 as well; without it the next write would land at the old offset, behind
    // a run of zero bytes.
    std::fflush(stdout);
    if (::ftruncate(capture_fd_, 0) != 0)
        qWarning("cannot truncate the captured output");
    ::lseek(capture_fd_, 0, SEEK_SET);
}

// QTemporaryDir gives access to the owner alone, hence the chmod. The pid between dashes is what
// owner_pid in vport_cleanup.cpp parses.
DeviceFolder::DeviceFolder()
    : dir_(QDir::tempPath() + QStringLiteral("/corvane-vdev-%1-XXXXXX").arg(QCoreApplication::applicationPid()))
{
    ::chmod(dir_.path().toLocal8Bit().constData(), 0755);
}

PathOverride::PathOverride(const QString &path)
    : saved_(qgetenv("PATH"))
{
    qputenv("PATH", path.toLocal8Bit());
}

PathOverride::~PathOverride()
{
    qputenv("PATH", saved_);
}

BinFolder::BinFolder()
    : dir_(QDir::tempPath() + QStringLiteral("/corvane-vbin-%1-XXXXXX").arg(QCoreApplication::applicationPid()))
{
}

// Names go into single-quoted shell text, so they must hold no single quote. Closing the file
// writes out the buffered script before it can be run.
void BinFolder::add_lsmod_listing(const QStringList &modules)
{
    QFile script(dir_.path() + QStringLiteral("/lsmod"));
    script.open(QIODevice::WriteOnly);
    QByteArray body = "#!/bin/sh\necho 'Module                  Size  Used by'\n";
    for (const QString &module : modules)
        body += "echo '" + module.toUtf8() + "                 16384  0'\n";
    script.write(body);
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther);
}

void BinFolder::add_link(const QString &name, const QString &target)
{
    QFile::link(target, dir_.path() + QLatin1Char('/') + name);
}

QString BinFolder::path_before_system() const
{
    return dir_.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH"));
}

namespace {

// Before main, while the process has one thread: a mount namespace of its own, so that the bind
// mounts of TntDevices are seen by no one else and vanish with the process, even if it crashes.
struct PrivateMounts {
    bool ok = false;
    PrivateMounts()
    {
        // unshare must come first, or the propagation change would hit the host's own mounts. A
        // new namespace can still share mount events with the old one, so "/" is made private down
        // the whole tree. Without the needed rights, ok stays false.
        ok = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
};
PrivateMounts private_mounts;

} // namespace

// On failure the constructor returns early with started_ false; the destructor still ends the
// processes and mounts made so far.
TntDevices::TntDevices(const QString &folder, int count)
{
    // socat makes the linked ptys, with links in a hidden folder; tnt{n} are then the pty devices
    // themselves (bind mounts), as the module's are, not links.
    const QString hidden = folder + QStringLiteral("/.ptys");
    QDir().mkpath(hidden);
    for (int k = 0; k + 1 < count; k += 2) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral("socat"));
        process->setArguments({QStringLiteral("pty,raw,echo=0,link=%1/pty%2").arg(hidden).arg(k),
                               QStringLiteral("pty,raw,echo=0,link=%1/pty%2").arg(hidden).arg(k + 1)});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        processes_.push_back(std::move(process));
    }
    // An odd last device has no partner and is left out: a count of 5 starts two socats and gives
    // tnt0 to tnt3.
    const int devices = count - count % 2;
    QElapsedTimer clock;
    clock.start();
    bool linked = false;
    // start() does not wait for socat, so the links are polled for up to 30 seconds. A socat that
    // cannot run shows up here as a timeout.
    while (!linked && clock.elapsed() < 30000) {
        linked = true;
        for (int k = 0; k < devices; ++k)
            linked = linked && QFileInfo::exists(QStringLiteral("%1/pty%2").arg(hidden).arg(k));
        if (!linked)
            QThread::msleep(10);
    }
    if (!linked)
        return;
    for (int k = 0; k < devices; ++k) {
        const QString pty = QFileInfo(QStringLiteral("%1/pty%2").arg(hidden).arg(k)).symLinkTarget();
        const QString node = QStringLiteral("%1/tnt%2").arg(folder).arg(k);
        if (private_mounts.ok) {
            // A bind mount needs an existing target, and for a device that is a plain file, so an
            // empty one is made first.
            QFile placeholder(node);
            if (!placeholder.open(QIODevice::WriteOnly))
                return;
            placeholder.close();
            if (::mount(pty.toLocal8Bit().constData(), node.toLocal8Bit().constData(), nullptr, MS_BIND, nullptr) != 0)
                return;
            mounts_ << node;
        } else if (!QFile::link(pty, node)) {
            // Without the right to mount, links to the ptys do for most tests.
            return;
        }
    }
    started_ = true;
}

bool TntDevices::can_make_device_files()
{
    return private_mounts.ok;
}

bool TntDevices::nodes_are_devices() const
{
    return private_mounts.ok;
}

std::optional<gid_t> dialout_gid()
{
    if (const group *entry = ::getgrnam("dialout"))
        return entry->gr_gid;
    return std::nullopt;
}

ExpectedDeviceAccess expected_device_access()
{
    const std::optional<gid_t> dialout = dialout_gid();
    if (!dialout)
        return {std::nullopt, 0600};
    // Supplementary groups are checked besides the effective one, because getgroups may leave the
    // effective group out.
    bool member = ::geteuid() == 0 || ::getegid() == *dialout;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        member = member || groups[static_cast<size_t>(i)] == *dialout;
    if (member)
        return {dialout, 0660};
    return {std::nullopt, 0600};
}

bool TntDevices::remove(const QString &node)
{
    // A mount point cannot be deleted, so the mount goes first; MNT_DETACH works even while the
    // device is open. Taking the node off the list keeps the destructor from unmounting it again.
    if (mounts_.removeAll(node) > 0)
        ::umount2(node.toLocal8Bit().constData(), MNT_DETACH);
    return QFile::remove(node);
}

// Must run before the folder's own removal, which would fail on nodes still mounted. Waiting after
// each signal also reaps the socats, so they don't linger as zombies in child_processes().
TntDevices::~TntDevices()
{
    for (const QString &node : mounts_)
        ::umount2(node.toLocal8Bit().constData(), MNT_DETACH);
    for (auto &process : processes_) {
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

namespace {

// Fields of /proc/{pid}/stat after the name: state is the first, ppid the second.
bool read_stat(const QString &pid_dir, qint64 *ppid, char *state, QString *name)
{
    QFile file(pid_dir + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // The name may itself hold spaces and parentheses, so it runs from the first "(" to the last
    // ")". "12 (a) b) S 7" gives name "a) b", state S and ppid 7.
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < 0)
        return false;
    *name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return false;
    *state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    *ppid = fields.at(1).toLongLong();
    return true;
}

} // namespace

std::vector<ChildInfo> child_processes()
{
    std::vector<ChildInfo> out;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        qint64 ppid = 0;
        char state = '?';
        QString name;
        // A process that ends between the listing and this read is skipped. Zombies not yet reaped
        // are included, with state Z.
        if (read_stat(QStringLiteral("/proc/") + entry, &ppid, &state, &name) && ppid == self)
            out.push_back({pid, state, name});
    }
    return out;
}

bool process_alive(qint64 pid)
{
    qint64 ppid = 0;
    char state = '?';
    QString name;
    if (!read_stat(QStringLiteral("/proc/%1").arg(pid), &ppid, &state, &name))
        return false;
    return state != 'Z' && state != 'X';
}

QStringList process_arguments(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // Each argument ends with a zero byte. Just one is cut, so an empty last argument survives the
    // split.
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList out;
    for (const QByteArray &arg : data.split('\0'))
        out << QString::fromLocal8Bit(arg);
    return out;
}

QString standin_socat_program()
{
    return QStringLiteral(VPORT_STANDIN_SOCAT);
}

QString pair_holder_program()
{
    return QStringLiteral(VPORT_PAIR_HOLDER);
}

} // namespace vport_test
