#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvane_test {

// Sends this process's standard output to a private file while it lives, so a test can read the
// diagnostic lines the tool prints. Both C stdio and std::cout are flushed at the switches.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything printed since the capture began (standard output stays captured).
    QByteArray text() const;
    QStringList lines() const;

private:
    int saved_fd_ = -1;
    QString path_;
};

} // namespace corvane_test
