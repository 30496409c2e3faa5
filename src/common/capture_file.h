// CaptureFile: a file that text is appended to as it arrives, written without ever blocking.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Bytes given to write() reach the file within kFlushMs (and at once past kWriteAt bytes), so a
// capture survives a crash of the program. The file is opened for appending and without blocking:
// a FIFO without a reader is refused at the open, and a reader that stops reading makes the bytes
// wait here until kMaxPending, then the capture fails. A failed write closes the file and reports
// the system's message once, through on_failure.
class CaptureFile : public QObject
{
public:
    static constexpr int kFlushMs = 200;
    static constexpr int kWriteAt = 64 * 1024;
    static constexpr qint64 kMaxPending = 8 * 1024 * 1024;

    explicit CaptureFile(QObject *parent = nullptr);
    ~CaptureFile() override;

    // Opens path for appending (made if missing, emptied first if truncate); false with the
    // system's message.
    bool open(const QString &path, bool truncate, QString *error);
    // Writes what waits, then closes; nothing is reported.
    void close();
    bool is_open() const { return fd_ >= 0; }
    QString path() const { return path_; }

    void write(const QByteArray &bytes);
    // Hands everything waiting to the system now; false (and closed, reported) on a failure.
    bool flush();

    std::function<void(const QString &error)> on_failure;

private:
    void fail(const QString &error);

    int fd_ = -1;
    QString path_;
    QByteArray pending_;
    QTimer timer_;
};
