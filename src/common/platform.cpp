// The operating-system check behind IS_LINUX.
#include "common/platform.h"

#include <QLatin1String>
#include <QString>

#include <sys/utsname.h>

namespace {

bool detect_linux()
{
    struct utsname info {};
    return uname(&info) == 0 && QString::fromUtf8(info.sysname) == QLatin1String("Linux");
}

} // namespace

// Initialized at run time, so a static initializer in another file may run first and read false.
const bool IS_LINUX = detect_linux();
