#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvane_test {

// A pair of linked ptys made by a real socat, with links "a" and "b" in a folder of the test's own.
class SocatPair
{
public:
    // Starts socat and waits (up to 5 s) until both links exist; check started() afterwards.
    explicit SocatPair(const QString &directory = QString());
    ~SocatPair();
    SocatPair(const SocatPair &) = delete;
    SocatPair &operator=(const SocatPair &) = delete;

    bool started() const { return started_; }
    QString a() const { return a_; }
    QString b() const { return b_; }
    qint64 pid() const;

    // Ends socat (SIGKILL), as when a device vanishes; the links are gone afterwards.
    void kill();
    // Starts it again with the same link names.
    bool restart();

private:
    bool start();

    std::unique_ptr<QTemporaryDir> own_dir_;
    QString a_;
    QString b_;
    QProcess process_;
    bool started_ = false;
};

// A pty without socat in between: the test holds its master (the device's end), the program under
// test opens slave() as its serial port. Bytes the master has not read yet stay queued in the pty
// as output of a real device's driver stays queued: what close() throws away is seen here.
class PtyDevice
{
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool is_open() const { return master_ >= 0; }
    QString slave() const { return slave_; }
    // Everything the slave's side wrote, read until it has been closed and nothing is left
    // (or timeout_ms passes).
    QByteArray read_until_closed(int timeout_ms = 10000);

private:
    int master_ = -1;
    QString slave_;
};

// The test's side of a pty: raw, non-blocking, opened without becoming its controlling terminal.
class RawPty
{
public:
    explicit RawPty(const QString &path);
    ~RawPty();
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Writes everything, waiting while the pty is full; false on an error.
    bool write_all(const QByteArray &data, int timeout_ms = 30000);
    // Reads until `count` bytes have come or `timeout_ms` has passed; returns what came.
    QByteArray read_exactly(int count, int timeout_ms = 30000);
    // Reads what arrives until nothing has come for `quiet_ms`.
    QByteArray read_until_quiet(int quiet_ms = 200, int timeout_ms = 3000);
    // Reads until `count` bytes have come (or timeout_ms has passed), then on until quiet_ms pass
    // with nothing more: a check for exactly these bytes that does not depend on how soon the
    // writer gets to run.
    QByteArray read_count_then_quiet(int count, int quiet_ms = 100, int timeout_ms = 30000);

private:
    int fd_ = -1;
};

} // namespace corvane_test
