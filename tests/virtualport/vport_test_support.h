#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace vport_test {

// Captures what the process writes to standard output (fd 1) while it lives; on destruction the
// captured text is passed on to the real output when the running test failed, so it can be read.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QString text() const;
    QStringList lines() const;
    // The lines without the "[DEBUG] HH:MM:SS.mmm " prefix of trace lines (plain lines unchanged).
    QStringList messages() const;
    // Forgets what was captured so far.
    void reset();

private:
    int saved_fd_ = -1;
    int capture_fd_ = -1;
};

// A folder of the test's own (mode 0755), standing in for /dev.
class DeviceFolder
{
public:
    DeviceFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir dir_;
};

// Sets PATH for its lifetime.
class PathOverride
{
public:
    explicit PathOverride(const QString &path);
    ~PathOverride();

private:
    QByteArray saved_;
};

// Sets an environment variable for its lifetime (and unsets it after).
class EnvOverride
{
public:
    EnvOverride(const char *name, const QByteArray &value)
        : name_(name)
    {
        qputenv(name, value);
    }
    ~EnvOverride() { qunsetenv(name_); }
    EnvOverride(const EnvOverride &) = delete;
    EnvOverride &operator=(const EnvOverride &) = delete;

private:
    const char *name_;
};

// A folder of programs to put on PATH: stand-ins for lsmod and socat, or links to real programs.
class BinFolder
{
public:
    BinFolder();
    QString path() const { return dir_.path(); }
    // A stand-in lsmod that prints a module list naming tty0tty.
    void add_lsmod_listing(const QStringList &modules);
    // A link named name to target.
    void add_link(const QString &name, const QString &target);
    // PATH with this folder first, then the real one.
    QString path_before_system() const;

private:
    QTemporaryDir dir_;
};

// "tnt" devices as tty0tty would provide them: tnt{2k} and tnt{2k+1} are real linked ptys, made by
// one socat each.
class TntDevices
{
public:
    TntDevices(const QString &folder, int count);
    ~TntDevices();
    bool started() const { return started_; }
    // Whether this process may make them device files (bind mounts of the ptys, which needs root
    // or the right to mount); otherwise they are links, which the tool never takes for tty0tty's.
    static bool can_make_device_files();
    // True when tnt{n} are device files (bind mounts of the ptys), false when they are links.
    bool nodes_are_devices() const;
    // Removes a device file, as when the module's device goes away.
    bool remove(const QString &node);

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
    QStringList mounts_;
    bool started_ = false;
};

// Skips the running test where tty0tty's devices cannot be stood in for.
#define VPORT_SKIP_WITHOUT_TNT_DEVICES()                                                                  \
    do {                                                                                                  \
        if (!vport_test::TntDevices::can_make_device_files())                                             \
            QSKIP("needs root (the right to mount): tty0tty's devices are stood in for by ptys mounted as " \
                  "device files");                                                                      \
    } while (false)

// What the tool makes of a pair's devices when this process's user runs it: they belong to the
// user; the group dialout may use them too (mode 0660) where this user may hand them to it (root,
// or a member of dialout); otherwise they are the user's alone (mode 0600, group left as it was).
struct ExpectedDeviceAccess {
    std::optional<gid_t> group;
    mode_t mode;
};
ExpectedDeviceAccess expected_device_access();
// The group dialout, where this host has it.
std::optional<gid_t> dialout_gid();

// Children of this process right now: pid and state letter (R, S, Z ...).
struct ChildInfo {
    qint64 pid;
    char state;
    QString name;
};
std::vector<ChildInfo> child_processes();
// Whether pid names a process that is still running (zombies count as not running).
bool process_alive(qint64 pid);
// The argument vector of a running process.
QStringList process_arguments(qint64 pid);
// Path of the stand-in socat program built with the tests.
QString standin_socat_program();
// Path of the helper that plays a second copy of the tool holding one pair (vport_pair_holder.cpp).
QString pair_holder_program();

} // namespace vport_test
