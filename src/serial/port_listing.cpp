// The serial device folder and the file-name patterns of the serial tab's port list.
#include "serial/port_listing.h"

#include <QByteArray>

#include <mutex>

#include <glob.h>

namespace serial {

namespace {

std::mutex folder_mutex;

QString &folder_storage()
{
    static QString folder = QStringLiteral("/dev");
    return folder;
}

// The paths that one file-name pattern matches, in glob's order.
QStringList glob_paths(const QByteArray &pattern)
{
    QStringList out;
    glob_t result {};
    if (::glob(pattern.constData(), 0, nullptr, &result) == 0)
        for (size_t i = 0; i < result.gl_pathc; ++i)
            out << QString::fromLocal8Bit(result.gl_pathv[i]);
    ::globfree(&result);
    return out;
}

} // namespace

QString device_folder()
{
    std::lock_guard<std::mutex> lock(folder_mutex);
    return folder_storage();
}

void set_device_folder(const QString &folder)
{
    std::lock_guard<std::mutex> lock(folder_mutex);
    folder_storage() = folder;
}

QStringList pattern_matches(const QString &folder)
{
    QStringList out;
    // The folder is the tool's own setting, never user input; glob characters in it are not expected.
    for (const char *name : {"ttyS*", "ttyUSB*", "ttyACM*", "ttyV*"})
        out += glob_paths((folder + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
    return out;
}

} // namespace serial
