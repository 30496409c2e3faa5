#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

// Shared by the soak tests: how big a run is, and what the process holds.
namespace soak {

// A count scaled for the build: ThreadSanitizer runs everything some ten times slower, so its
// runs take a fifth of the count unless CORVANE_SOAK_SCALE (a factor, 1 = full) says otherwise.
inline int scaled(int full)
{
    double factor = 1.0;
#if defined(__SANITIZE_THREAD__)
    factor = 0.2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    factor = 0.2;
#endif
#endif
    if (const char *text = std::getenv("CORVANE_SOAK_SCALE")) {
        const double given = std::atof(text);
        if (given > 0)
            factor = given;
    }
    const int count = static_cast<int>(full * factor);
    return count < 1 ? 1 : count;
}

// The children of this process, and how many of them are zombies.
struct Children {
    int total = 0;
    int zombies = 0;
};

inline Children children()
{
    Children out;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold blanks and brackets, so read after the last ')'.
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(1) != self.toLatin1())
            continue;
        ++out.total;
        if (fields.at(0) == "Z")
            ++out.zombies;
    }
    return out;
}

// Entries of a folder whose names start with prefix (links left behind, say).
inline QStringList entries_with_prefix(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace soak
