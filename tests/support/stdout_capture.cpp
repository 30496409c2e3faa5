/*
 * Redirects standard output at descriptor level into a temporary file, reads that file back on
 * request and restores the old descriptor at the end, flushing the C and C++ buffers first because
 * buffered text would otherwise miss the file or land on the wrong side of a switch.
 */
#include "stdout_capture.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace corvane_test {

StdoutCapture::StdoutCapture()
{
    QByteArray templ = (QDir::tempPath() + QStringLiteral("/corvane-stdout-XXXXXX")).toLocal8Bit();
    const int fd = ::mkstemp(templ.data());
    if (fd < 0)
        return;
    // mkstemp has replaced the X characters in place, so the real name is known only now.
    path_ = QString::fromLocal8Bit(templ);
    std::cout.flush();
    std::fflush(stdout);
    saved_fd_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture()
{
    if (saved_fd_ >= 0) {
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved_fd_, STDOUT_FILENO);
        ::close(saved_fd_);
    }
    if (!path_.isEmpty())
        QFile::remove(path_);
}

QByteArray StdoutCapture::text() const
{
    std::cout.flush();
    std::fflush(stdout);
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList StdoutCapture::lines() const
{
    QStringList out = QString::fromUtf8(text()).split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and ""; the last is no printed line.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace corvane_test
