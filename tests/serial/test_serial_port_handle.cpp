#include "common/serial_port_handle.h"
#include "socat_pair.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QThread>

#include <atomic>
#include <thread>

#include <asm/termbits.h>
#include <sys/ioctl.h>

Q_DECLARE_METATYPE(SerialParity)
Q_DECLARE_METATYPE(SerialStopBits)

namespace {

using corvane_test::RawPty;
using corvane_test::SocatPair;

QByteArray pattern(int size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = static_cast<quint32>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(x >> 16);
    }
    return out;
}

SerialSettings settings_with(qint64 baud, int read_timeout_ms = 1000, int write_timeout_ms = -1)
{
    SerialSettings s;
    s.baud_rate = baud;
    s.read_timeout_ms = read_timeout_ms;
    s.write_timeout_ms = write_timeout_ms;
    return s;
}

} // namespace

class TestSerialPortHandle : public QObject
{
    Q_OBJECT

private slots:
    void opens_with_any_line_setting_data();
    void opens_with_any_line_setting();
    void refuses_bad_settings_and_devices_data();
    void refuses_bad_settings_and_devices();
    void bytes_flow_both_ways();
    void one_open_per_device_in_the_process();
    void refuses_a_device_locked_by_another_program();
    void vanished_device_reports_errors();
    void reader_and_writer_threads_at_once();
    void close_ends_a_blocked_read();
    void cancel_read_ends_only_the_pending_read();
    void write_timeout_and_cancel();
    void close_throws_away_what_an_unfinished_write_left_data();
    void close_throws_away_what_an_unfinished_write_left();
    void read_available_takes_what_has_come();
    void steered_write_progress_stall_and_stop();
    void settings_change_on_the_open_device();
    void a_pty_has_no_modem_lines();
};

void TestSerialPortHandle::opens_with_any_line_setting_data()
{
    QTest::addColumn<qint64>("baud");
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<SerialParity>("parity");
    QTest::addColumn<SerialStopBits>("stop_bits");
    QTest::newRow("9600 8N1") << qint64(9600) << 8 << SerialParity::None << SerialStopBits::One;
    QTest::newRow("380400 not in the Bnnn table") << qint64(380400) << 8 << SerialParity::Even << SerialStopBits::Two;
    QTest::newRow("3000000 odd") << qint64(3000000) << 7 << SerialParity::Odd << SerialStopBits::One;
    QTest::newRow("mark 1.5") << qint64(1200) << 5 << SerialParity::Mark << SerialStopBits::OneAndHalf;
    QTest::newRow("space 6") << qint64(123457) << 6 << SerialParity::Space << SerialStopBits::OneAndHalf;
}

// A pty keeps any rate but reports 8 data bits and no parity whatever was asked: the open must
// still succeed, and the rate must really be set.
void TestSerialPortHandle::opens_with_any_line_setting()
{
    QFETCH(qint64, baud);
    QFETCH(int, data_bits);
    QFETCH(SerialParity, parity);
    QFETCH(SerialStopBits, stop_bits);
    SocatPair pair;
    QVERIFY(pair.started());
    SerialSettings s = settings_with(baud);
    s.data_bits = data_bits;
    s.parity = parity;
    s.stop_bits = stop_bits;
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), s, &error);
    QVERIFY2(handle, qPrintable(error));
    QVERIFY(handle->is_open());

    RawPty probe(pair.a());
    QVERIFY(probe.is_open());
    termios2 tio {};
    QCOMPARE(::ioctl(probe.fd(), TCGETS2, &tio), 0);
    QCOMPARE(qint64(tio.c_ospeed), baud);
    QCOMPARE(tio.c_cflag & CBAUD, tcflag_t(BOTHER));
    QCOMPARE(bool(tio.c_cflag & CSTOPB), stop_bits != SerialStopBits::One);
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(tio.c_iflag & (ICRNL | IXON | ISTRIP), tcflag_t(0));
}

void TestSerialPortHandle::refuses_bad_settings_and_devices_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<qint64>("baud");
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<QString>("message");
    QTest::newRow("9 data bits") << "pty" << qint64(9600) << 9 << "Unsupported number of data bits: 9 (5 to 8 are supported)";
    QTest::newRow("4 data bits") << "pty" << qint64(9600) << 4 << "Unsupported number of data bits: 4 (5 to 8 are supported)";
    QTest::newRow("baud 0") << "pty" << qint64(0) << 8 << "Unsupported baud rate: 0";
    QTest::newRow("negative baud") << "pty" << qint64(-9600) << 8 << "Unsupported baud rate: -9600";
    QTest::newRow("missing") << "/dev/ttyCorvaneMissing0" << qint64(9600) << 8
                             << "Could not open /dev/ttyCorvaneMissing0: No such file or directory";
    QTest::newRow("not a tty") << "/dev/null" << qint64(9600) << 8
                               << "/dev/null: Not a serial port: Inappropriate ioctl for device";
    QTest::newRow("no device") << "" << qint64(9600) << 8 << "No device given";
}

void TestSerialPortHandle::refuses_bad_settings_and_devices()
{
    QFETCH(QString, device);
    QFETCH(qint64, baud);
    QFETCH(int, data_bits);
    QFETCH(QString, message);
    SocatPair pair;
    QVERIFY(pair.started());
    if (device == QLatin1String("pty"))
        device = pair.a();
    SerialSettings s = settings_with(baud);
    s.data_bits = data_bits;
    QString error;
    QVERIFY(!SerialPortHandle::open(device, s, &error));
    QCOMPARE(error, message);
    // A refused open leaves the device free.
    QVERIFY(SerialPortHandle::open(pair.a(), settings_with(9600), &error));
}

void TestSerialPortHandle::bytes_flow_both_ways()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(380400), &error);
    QVERIFY2(handle, qPrintable(error));
    RawPty peer(pair.b());
    QVERIFY(peer.is_open());

    // Every byte value passes unchanged (raw mode: no CR/LF mapping, no flow control characters).
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    QCOMPARE(handle->write(all, &error), qint64(all.size()));
    QCOMPARE(peer.read_exactly(all.size()), all);
    QVERIFY(handle->drain(&error));

    QVERIFY(peer.write_all(all));
    QTRY_COMPARE(handle->bytes_waiting(&error), qint64(all.size()));
    QByteArray got;
    QVERIFY(handle->read(10, &got, &error));
    QCOMPARE(got, all.left(10));
    QCOMPARE(handle->bytes_waiting(&error), qint64(all.size() - 10));
    QVERIFY(handle->read(all.size() - 10, &got, &error));
    QCOMPARE(got, all);
    QCOMPARE(handle->bytes_waiting(&error), qint64(0));

    // A read that wants more than comes returns what came at the timeout, without an error.
    QVERIFY(peer.write_all("xyz"));
    QElapsedTimer clock;
    clock.start();
    got.clear();
    QVERIFY(handle->read(100, 150, &got, &error));
    QCOMPARE(got, QByteArray("xyz"));
    QVERIFY(clock.elapsed() >= 140);

    QVERIFY(peer.write_all("discard me"));
    QTRY_COMPARE(handle->bytes_waiting(&error), qint64(10));
    QVERIFY(handle->discard(true, false, &error));
    QCOMPARE(handle->bytes_waiting(&error), qint64(0));

    handle->close();
    QVERIFY(!handle->is_open());
    QCOMPARE(handle->bytes_waiting(&error), qint64(-1));
    QCOMPARE(error, QStringLiteral("Port is not open"));
    QCOMPARE(handle->write("x", &error), qint64(-1));
    QCOMPARE(error, QStringLiteral("Port is not open"));
    QVERIFY(!handle->read(1, &got, &error));
    handle->close(); // twice is harmless
}

void TestSerialPortHandle::one_open_per_device_in_the_process()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyV0"));
    QVERIFY(QFile::link(pair.a(), link));

    QString error;
    auto first = SerialPortHandle::open(link, settings_with(9600), &error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(first->canonical_path(), QFileInfo(pair.a()).canonicalFilePath());

    // The link, the socat link and the pts device itself all name the same device.
    for (const QString &path : {link, pair.a(), QFileInfo(pair.a()).canonicalFilePath()}) {
        QVERIFY(!SerialPortHandle::open(path, settings_with(9600), &error));
        QCOMPARE(error, path + QStringLiteral(" is already open in this program"));
    }
    // The other end is another device.
    QVERIFY(SerialPortHandle::open(pair.b(), settings_with(9600), &error));

    first->close();
    auto again = SerialPortHandle::open(pair.a(), settings_with(9600), &error);
    QVERIFY2(again, qPrintable(error));
    // Dropping the last owner closes and frees the device as well.
    again.reset();
    QVERIFY(SerialPortHandle::open(link, settings_with(9600), &error));
}

void TestSerialPortHandle::refuses_a_device_locked_by_another_program()
{
    SocatPair pair;
    QVERIFY(pair.started());
    const QString device = QFileInfo(pair.a()).canonicalFilePath();
    QProcess locker;
    locker.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), QStringLiteral("--no-fork"), device, QStringLiteral("sleep"),
                                           QStringLiteral("30")});
    QVERIFY(locker.waitForStarted());
    QString error;
    // flock(1) takes the lock a moment after it started.
    QTRY_VERIFY_WITH_TIMEOUT(!SerialPortHandle::open(pair.a(), settings_with(9600), &error)
                                 && error == pair.a() + QStringLiteral(" is locked by another program"),
                             5000);
    locker.kill();
    QVERIFY(locker.waitForFinished());
    QString open_error;
    QVERIFY2(SerialPortHandle::open(pair.a(), settings_with(9600), &open_error), qPrintable(open_error));
}

void TestSerialPortHandle::vanished_device_reports_errors()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600, 200, 500), &error);
    QVERIFY2(handle, qPrintable(error));
    pair.kill();

    for (int round = 0; round < 3; ++round) {
        error.clear();
        QCOMPARE(handle->bytes_waiting(&error), qint64(-1));
        QVERIFY(!error.isEmpty());
    }
    QByteArray got;
    error.clear();
    QVERIFY(!handle->read(10, &got, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QCOMPARE(handle->write("lost", &error), qint64(-1));
    QVERIFY(!error.isEmpty());
    QVERIFY(handle->is_open()); // still ours until closed
    handle->close();
    QVERIFY(!handle->is_open());

    QVERIFY(pair.restart());
    auto again = SerialPortHandle::open(pair.a(), settings_with(9600), &error);
    QVERIFY2(again, qPrintable(error));
    RawPty peer(pair.b());
    QVERIFY(peer.write_all("back"));
    QTRY_COMPARE(again->bytes_waiting(&error), qint64(4));
}

// One thread reads and another writes on the same handle, as the virtual port monitor and the GUI
// do, while the far end echoes nothing back but feeds its own stream.
void TestSerialPortHandle::reader_and_writer_threads_at_once()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(3000000, 50, 2000), &error);
    QVERIFY2(handle, qPrintable(error));
    RawPty peer(pair.b());
    QVERIFY(peer.is_open());

    const QByteArray outgoing = pattern(400 * 1024, 1);
    const QByteArray incoming = pattern(400 * 1024, 2);
    QByteArray received;
    std::atomic<bool> reader_failed {false};
    std::atomic<bool> writer_failed {false};
    std::atomic<bool> stop {false};
    std::atomic<int> received_size {0}; // the main thread looks at this, never at received itself

    std::thread reader([&] {
        QElapsedTimer clock;
        clock.start();
        while (!stop.load() && received.size() < incoming.size() && clock.elapsed() < 20000) {
            QString e;
            const qint64 waiting = handle->bytes_waiting(&e);
            if (waiting < 0) {
                reader_failed = true;
                return;
            }
            if (!handle->read(waiting > 0 ? qMin<qint64>(waiting, 4096) : 1, &received, &e)) {
                reader_failed = true;
                return;
            }
            received_size = received.size();
        }
    });
    std::thread writer([&] {
        for (int offset = 0; offset < outgoing.size(); offset += 1000) {
            QString e;
            if (handle->write(outgoing.mid(offset, 1000), &e) < 0) {
                writer_failed = true;
                return;
            }
        }
    });
    std::thread feeder([&] { peer.write_all(incoming, 20000); });

    const QByteArray arrived = peer.read_exactly(outgoing.size(), 20000);
    feeder.join();
    writer.join();
    QTRY_VERIFY_WITH_TIMEOUT(received_size.load() >= incoming.size() || reader_failed, 20000);
    stop = true;
    reader.join();
    QVERIFY(!reader_failed);
    QVERIFY(!writer_failed);
    QCOMPARE(arrived.size(), outgoing.size());
    QVERIFY(arrived == outgoing);
    QCOMPARE(received.size(), incoming.size());
    QVERIFY(received == incoming);
}

// A close on one thread while another is blocked in a read without a time limit: the read ends,
// the close waits for it, and nothing touches the descriptor afterwards (ASan and the fd checks
// below would see it).
void TestSerialPortHandle::close_ends_a_blocked_read()
{
    SocatPair pair;
    QVERIFY(pair.started());
    for (int round = 0; round < 30; ++round) {
        QString error;
        auto handle = SerialPortHandle::open(pair.a(), settings_with(9600, -1, -1), &error);
        QVERIFY2(handle, qPrintable(error));
        std::atomic<int> result {-1};
        QString reader_error;
        std::thread reader([&, handle] {
            QByteArray got;
            result = handle->read(1, &got, &reader_error) ? 1 : 0;
            // The handle is closed now: every further call is refused, none blocks.
            QByteArray more;
            if (handle->read(1, &more, &reader_error))
                result = 2;
        });
        std::thread writer([&, handle] {
            QString e;
            while (handle->write("w", &e) == 1) {
            }
        });
        QThread::usleep(static_cast<unsigned long>((round % 5) * 2000));
        QElapsedTimer clock;
        clock.start();
        handle->close();
        reader.join();
        writer.join();
        QVERIFY(clock.elapsed() < 2000);
        // 1: the close ended the pending read; 0: the close came before the read began.
        QVERIFY(result.load() == 0 || result.load() == 1);
        QCOMPARE(reader_error, QStringLiteral("Port is not open"));
        // The device is free again at once.
        handle = SerialPortHandle::open(pair.a(), settings_with(9600), &error);
        QVERIFY2(handle, qPrintable(error));
        handle.reset();
        RawPty(pair.b()).read_until_quiet(20, 500);
    }
}

void TestSerialPortHandle::cancel_read_ends_only_the_pending_read()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600, -1), &error);
    QVERIFY2(handle, qPrintable(error));

    // Cancelling with no read pending does not cut the next read short.
    handle->cancel_read();
    QElapsedTimer clock;
    clock.start();
    QByteArray got;
    QVERIFY(handle->read(1, 150, &got, &error));
    QVERIFY(clock.elapsed() >= 140);

    std::atomic<bool> done {false};
    std::thread reader([&] {
        QByteArray data;
        QString e;
        handle->read(1, &data, &e); // no time limit
        done = true;
    });
    QThread::msleep(50);
    QVERIFY(!done.load());
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT((handle->cancel_read(), done.load()), 30000);
    reader.join();
    QVERIFY(handle->is_open());
}

void TestSerialPortHandle::write_timeout_and_cancel()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    // Nobody reads the far end, so the pty and socat fill up and the write has to wait.
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600, 100, 300), &error);
    QVERIFY2(handle, qPrintable(error));
    const QByteArray big = pattern(4 * 1024 * 1024, 3);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(handle->write(big, &error), qint64(-1));
    QVERIFY(clock.elapsed() >= 290);
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY2(error.startsWith(QStringLiteral("Write timeout (")) && error.endsWith(QStringLiteral(" of 4194304 bytes written)")),
             qPrintable(error));
    handle.reset();

    // Without a time limit only cancel_write ends the wait.
    handle = SerialPortHandle::open(pair.a(), settings_with(9600, 100, -1), &error);
    QVERIFY2(handle, qPrintable(error));
    std::atomic<bool> done {false};
    QString writer_error;
    std::thread writer([&] {
        handle->write(big, &writer_error);
        done = true;
    });
    QThread::msleep(100);
    QVERIFY(!done.load());
    QTRY_VERIFY_WITH_TIMEOUT((handle->cancel_write(), done.load()), 30000);
    writer.join();
    QVERIFY2(writer_error.startsWith(QStringLiteral("Write cancelled")), qPrintable(writer_error));
}

void TestSerialPortHandle::close_throws_away_what_an_unfinished_write_left_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("ended by the close") << QStringLiteral("close");
    QTest::newRow("no progress") << QStringLiteral("stall");
    QTest::newRow("stopped") << QStringLiteral("stop");
    QTest::newRow("finished") << QStringLiteral("finish");
}

// A write that did not finish leaves its bytes queued in the driver; closing the port throws them
// away instead of sending them afterwards (a real UART held by RTS/CTS would hold the close for
// them). What a finished write queued still goes out.
void TestSerialPortHandle::close_throws_away_what_an_unfinished_write_left()
{
    QFETCH(QString, end);
    corvane_test::PtyDevice device;
    QVERIFY(device.is_open());
    QString error;
    auto handle = SerialPortHandle::open(device.slave(), settings_with(115200), &error);
    QVERIFY2(handle, qPrintable(error));
    // The device reads nothing until the port is closed.
    if (end == QLatin1String("finish")) {
        const QByteArray small = pattern(2000, 9);
        QCOMPARE(handle->write(small, &error), qint64(small.size()));
        handle->close();
        QVERIFY(device.read_until_closed() == small);
        return;
    }
    const QByteArray big = pattern(1 << 20, 8);
    SerialWriteControl control;
    control.stall_timeout_ms = end == QLatin1String("stall") ? 300 : -1;
    std::atomic<bool> done {false};
    qint64 result = 0;
    std::thread writer([&] {
        QString writer_error;
        result = handle->write(big, &control, &writer_error);
        done = true;
    });
    // More than the device side's own buffer holds: the rest waits in the pty's queue.
    QTRY_VERIFY_WITH_TIMEOUT(control.written.load() > 4096, 10000);
    if (end == QLatin1String("stop")) {
        control.stop = true;
        handle->cancel_write();
    }
    if (end != QLatin1String("close"))
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    handle->close();
    writer.join();
    QCOMPARE(result, qint64(-1));
    const qint64 written = control.written.load();
    const QByteArray got = device.read_until_closed();
    QVERIFY2(got.size() < written, qPrintable(QStringLiteral("%1 of %2 written bytes arrived").arg(got.size()).arg(written)));
    QVERIFY(got == big.left(got.size()));
}

void TestSerialPortHandle::read_available_takes_what_has_come()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600, -1), &error);
    QVERIFY2(handle, qPrintable(error));
    RawPty peer(pair.b());

    // Nothing there: a timeout returns with nothing.
    QByteArray got;
    QVERIFY(handle->read_available(4096, 50, &got, &error));
    QVERIFY(got.isEmpty());

    // Bytes there: all of them, without waiting for more than came.
    const QByteArray sent = pattern(1000, 7);
    QVERIFY(peer.write_all(sent));
    while (got.size() < sent.size()) {
        QVERIFY(handle->read_available(64 * 1024, 5000, &got, &error));
        QVERIFY(!got.isEmpty());
    }
    QCOMPARE(got, sent);
    // At most max_bytes at once; the rest stays for the next read.
    QVERIFY(peer.write_all("abcdef"));
    QByteArray part;
    QVERIFY(handle->read_available(4, 5000, &part, &error));
    QCOMPARE(part, QByteArray("abcd"));
    QTRY_VERIFY_WITH_TIMEOUT((handle->read_available(4, 0, &part, &error), part.size() == 6), 30000);
    QCOMPARE(part, QByteArray("abcdef"));

    // Blocked without a limit, a close ends it with nothing; the device going away is a failure.
    std::atomic<int> result {-1};
    std::thread reader([&] {
        QByteArray data;
        QString e;
        result = handle->read_available(4096, -1, &data, &e) && data.isEmpty() ? 1 : 0;
    });
    QThread::msleep(50);
    QCOMPARE(result.load(), -1);
    handle->close();
    reader.join();
    QCOMPARE(result.load(), 1);
    handle = SerialPortHandle::open(pair.a(), settings_with(9600, -1), &error);
    QVERIFY2(handle, qPrintable(error));
    pair.kill();
    QByteArray none;
    QVERIFY(!handle->read_available(4096, 5000, &none, &error));
    QVERIFY(!error.isEmpty());
}

void TestSerialPortHandle::steered_write_progress_stall_and_stop()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600, 100, -1), &error);
    QVERIFY2(handle, qPrintable(error));
    const QByteArray big = pattern(4 * 1024 * 1024, 5);

    // Nobody reads the far end: the write fails once no byte has been taken for the limit.
    SerialWriteControl stalled;
    stalled.stall_timeout_ms = 300;
    QCOMPARE(handle->write(big, &stalled, &error), qint64(-1));
    QVERIFY(stalled.stalled);
    QVERIFY(!stalled.stop.load());
    const qint64 taken = stalled.written.load();
    QVERIFY(taken > 0 && taken < big.size());
    QCOMPARE(error, QStringLiteral("No byte taken for 300 ms (%1 of 4194304 bytes written)").arg(taken));

    // A reading peer: progress without a stall, every byte arrives.
    RawPty peer(pair.b());
    QCOMPARE(peer.read_until_quiet(200, 10000).size(), int(taken));
    SerialWriteControl flowing;
    flowing.stall_timeout_ms = 2000;
    QByteArray arrived;
    std::thread reader([&] { arrived = peer.read_exactly(big.size(), 30000); });
    QCOMPARE(handle->write(big, &flowing, &error), qint64(big.size()));
    reader.join();
    QVERIFY(arrived == big);
    QCOMPARE(flowing.written.load(), qint64(big.size()));
    QVERIFY(!flowing.stalled);

    // Stopped from another thread while it waits: the flag first, then the wake-up.
    SerialWriteControl stopped;
    std::atomic<bool> done {false};
    qint64 result = 0;
    QString writer_error;
    std::thread writer([&] {
        result = handle->write(big, &stopped, &writer_error);
        done = true;
    });
    QThread::msleep(100);
    QVERIFY(!done.load());
    stopped.stop.store(true);
    handle->cancel_write();
    writer.join();
    QCOMPARE(result, qint64(-1));
    QVERIFY(!stopped.stalled);
    QVERIFY2(writer_error.startsWith(QStringLiteral("Write")), qPrintable(writer_error));
    // A control that is stopped before the write starts ends it before the first byte.
    SerialWriteControl early;
    early.stop.store(true);
    QCOMPARE(handle->write("x", &early, &error), qint64(-1));
    QCOMPARE(early.written.load(), qint64(0));
}

void TestSerialPortHandle::settings_change_on_the_open_device()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600), &error);
    QVERIFY2(handle, qPrintable(error));
    RawPty probe(pair.a());
    const auto read_back = [&] {
        termios2 tio {};
        ::ioctl(probe.fd(), TCGETS2, &tio);
        return tio;
    };
    SerialSettings next = handle->settings();
    next.baud_rate = 1000000;
    next.stop_bits = SerialStopBits::Two;
    next.flow_control = SerialFlowControl::RtsCts;
    QVERIFY2(handle->apply_settings(next, &error), qPrintable(error));
    QCOMPARE(read_back().c_ospeed, speed_t(1000000));
    QVERIFY(read_back().c_cflag & CSTOPB);
    QVERIFY(read_back().c_cflag & CRTSCTS);
    QCOMPARE(handle->settings().baud_rate, qint64(1000000));
    next.flow_control = SerialFlowControl::XonXoff;
    QVERIFY(handle->apply_settings(next, &error));
    QVERIFY(!(read_back().c_cflag & CRTSCTS));
    QCOMPARE(read_back().c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

    // Refused settings leave those in force.
    SerialSettings bad = next;
    bad.data_bits = 9;
    QVERIFY(!handle->apply_settings(bad, &error));
    QCOMPARE(error, QStringLiteral("Unsupported number of data bits: 9 (5 to 8 are supported)"));
    QCOMPARE(handle->settings().data_bits, 8);
    pair.kill();
    SerialSettings after_gone = next;
    after_gone.baud_rate = 300;
    QVERIFY(!handle->apply_settings(after_gone, &error));
    QCOMPARE(handle->settings().baud_rate, qint64(1000000));
    handle->close();
    QVERIFY(!handle->apply_settings(next, &error));
    QCOMPARE(error, QStringLiteral("Port is not open"));
}

void TestSerialPortHandle::a_pty_has_no_modem_lines()
{
    SocatPair pair;
    QVERIFY(pair.started());
    QString error;
    auto handle = SerialPortHandle::open(pair.a(), settings_with(9600), &error);
    QVERIFY2(handle, qPrintable(error));
    QVERIFY(!handle->has_modem_lines());
    SerialModemLines lines;
    QVERIFY(!handle->modem_lines(&lines, &error));
    QCOMPARE(error, QStringLiteral("Inappropriate ioctl for device"));
    QVERIFY(!handle->set_dtr(false, &error));
    QVERIFY(!handle->set_rts(true, &error));
    // The break condition itself is accepted by a pty (it has no line to hold); it takes its time
    // and the port works on.
    QVERIFY2(handle->send_break(20, &error), qPrintable(error));
    RawPty peer(pair.b());
    QCOMPARE(handle->write("after", &error), qint64(5));
    QCOMPARE(peer.read_exactly(5), QByteArray("after"));
}

CORVANE_TEST_MAIN(TestSerialPortHandle)
#include "test_serial_port_handle.moc"
