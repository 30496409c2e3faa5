// Checks of the virtual devices on disk.
#include "virtualport/device_files.h"

#include <QByteArray>

#include <sys/stat.h>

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
