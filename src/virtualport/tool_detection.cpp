// Finding socat and tty0tty, and the folder where the virtual devices live.
#include "virtualport/tool_detection.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <mutex>

#include <glob.h>

namespace {

// Looks for the two serial-pair tools, by a PATH search for socat and by device files or the
// module list for tty0tty, and keeps one process-wide device folder. That folder is read and
// replaced under a single mutex, while the lookups take their folder as an argument and leave the
// shared value alone.
std::mutex folder_lock;
QString &folder_storage()
{
    static QString folder = QStringLiteral("/dev");
    return folder;
}

} // namespace

QString virtual_device_folder()
{
    std::lock_guard<std::mutex> guard(folder_lock);
    // The return value is copied before the guard is released, so a later set cannot change what
    // the caller holds.
    return folder_storage();
}

void set_virtual_device_folder(const QString &folder)
{
    std::lock_guard<std::mutex> guard(folder_lock);
    folder_storage() = folder;
}

QString find_socat_on_path()
{
    return QStandardPaths::findExecutable(QStringLiteral("socat"));
}

QStringList tnt_devices_in(const QString &folder)
{
    QStringList paths;
    // The folder is the tool's own setting, never user input; glob characters in it are not expected.
    const QByteArray pattern = (folder + QStringLiteral("/tnt*")).toLocal8Bit();
    // Zeroed because globfree runs even after glob has failed.
    glob_t matches {};
    if (::glob(pattern.constData(), 0, nullptr, &matches) == 0) {
        for (size_t i = 0; i < matches.gl_pathc; ++i)
            paths << QString::fromLocal8Bit(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool check_tty0tty_in(const QString &folder)
{
    if (!tnt_devices_in(folder).isEmpty())
        return true;
    QProcess lsmod;
    lsmod.setProgram(QStringLiteral("lsmod"));
    lsmod.setStandardInputFile(QProcess::nullDevice());
    lsmod.setStandardErrorFile(QProcess::nullDevice());
    lsmod.start();
    if (!lsmod.waitForStarted(5000))
        return false;
    // A hanging lsmod costs at most 10 s here plus 1 s after the kill, and counts as tty0tty being
    // absent.
    if (!lsmod.waitForFinished(10000)) {
        lsmod.kill();
        lsmod.waitForFinished(1000);
        return false;
    }
    const QString output = QString::fromUtf8(lsmod.readAllStandardOutput());
    return output.contains(QStringLiteral("tty0tty"));
}
