// Opening, monitoring, writing and stopping ports of a pair whose ends are real linked ptys.
#include "test_main.h"
#include "vport_test_support.h"

#include "socat_pair.h"
#include "virtualport/virtual_port_manager.h"

#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace vport_test;

namespace {

VirtualPortPlaces places_in(const QString &folder)
{
    VirtualPortPlaces places;
    places.device_folder = folder;
    places.list_serial_ports = [] { return QStringList(); };
    return places;
}

// Collects what a monitor hands over, as the tab's callback would, without waiting for anyone.
struct Received {
    std::mutex lock;
    QByteArray bytes;
    QList<int> pieces;
    QStringList directions;
    QStringList ports;

    PortDataCallback callback()
    {
        return [this](const QString &port, const QByteArray &data, const QString &direction) {
            std::lock_guard<std::mutex> guard(lock);
            bytes += data;
            pieces << data.size();
            directions << direction;
            ports << port;
        };
    }
    int size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return bytes.size();
    }
};

// Whether line is the stop's "Thread finished after {n} attempts", n within the 20 it makes. How
// many it took is the scheduler's business on a loaded machine: a woken monitor may not run
// within the first 100 ms.
bool is_finished_line(const QString &line)
{
    static const QRegularExpression finished(QStringLiteral("^Thread finished after (\\d+) attempts$"));
    const QRegularExpressionMatch match = finished.match(line);
    return match.hasMatch() && match.captured(1).toInt() >= 1 && match.captured(1).toInt() <= 20;
}

QStringList lines_about(const QStringList &messages, const QString &port)
{
    QStringList out;
    const QString tag = QLatin1Char('[') + port + QStringLiteral("] ");
    for (const QString &m : messages) {
        if (m.startsWith(tag))
            out << m.mid(tag.size());
    }
    return out;
}

// A pair of real linked ptys registered as one pair of a fresh manager: tnt devices (no wait)
// where this process may mount them as tty0tty's would be, a socat pair otherwise. What is tested
// here is the ports, not the tool that made them.
struct Fixture {
    DeviceFolder folder;
    std::unique_ptr<TntDevices> tnt =
        TntDevices::can_make_device_files() ? std::make_unique<TntDevices>(folder.path(), 2) : nullptr;
    // socat, and an lsmod that lists no tty0tty, whatever the host has loaded.
    BinFolder bin;
    std::unique_ptr<PathOverride> path = tool_path(bin);
    VirtualPortManager manager {places_in(folder.path())};
    QString a;
    QString b;
    QList<VirtualPortRecordPtr> records;

    static std::unique_ptr<PathOverride> tool_path(BinFolder &bin)
    {
        bin.add_lsmod_listing({});
        bin.add_link(QStringLiteral("socat"), QStandardPaths::findExecutable(QStringLiteral("socat")));
        return std::make_unique<PathOverride>(bin.path());
    }
    bool ready()
    {
        if (tnt && !tnt->started())
            return false;
        records = manager.create_virtual_port_pair();
        if (records.size() != 2)
            return false;
        a = records[0]->com;
        b = records[1]->com;
        return true;
    }
    // The device of one end goes away: tty0tty's device file, or socat's link.
    bool remove_device(const QString &end) { return tnt ? tnt->remove(end) : QFile::remove(end); }
};

} // namespace

class TestVirtualPortMonitor : public QObject
{
    Q_OBJECT

private slots:
    void open_with_params_data();
    void open_with_params();
    void bytes_flow_through_monitor_and_callback();
    void large_burst_read_in_pieces();
    void failing_callback_is_traced_and_monitoring_goes_on();
    void device_vanishing_while_monitored();
    void stop_protocol_lines_and_state();
    void stop_closes_once_when_the_monitor_sees_the_flag_first();
    void monitor_rules();
    void send_rules();
    void concurrent_traffic_and_stop_under_flood();
};

void TestVirtualPortMonitor::open_with_params_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("parse_failure");
    QTest::newRow("default") << "9600,N,8,1" << true << 9600 << false;
    // A pty keeps any baud and forces 8N; the open must not fail on reading those back.
    QTest::newRow("even 7 two") << "115200,E,7,2" << true << 115200 << false;
    QTest::newRow("odd 1.5 with blanks") << "19200 , o , 8 , 1.5" << true << 19200 << false;
    QTest::newRow("odd rate") << "250000,N,8,1" << true << 250000 << false;
    QTest::newRow("bad text: defaults") << "abc,E,7,2" << true << 9600 << true;
    QTest::newRow("three fields: defaults") << "9600,N,8" << true << 9600 << true;
    QTest::newRow("nine data bits refused") << "9600,N,9,1" << false << 0 << false;
    QTest::newRow("negative baud refused") << "-5,N,8,1" << false << 0 << false;
    // Whole numbers beyond any rate or width still pass the parser; the open refuses them.
    QTest::newRow("huge baud refused") << "99999999999,N,8,1" << false << 0 << false;
    QTest::newRow("huge data bits refused") << "9600,N,99999999999999999999,1" << false << 0 << false;
}

void TestVirtualPortMonitor::open_with_params()
{
    QFETCH(QString, params);
    QFETCH(bool, opens);
    QFETCH(int, baud);
    QFETCH(bool, parse_failure);
    Fixture f;
    QVERIFY(f.ready());
    f.records[0]->params = params; // as the tab's create flow does
    StdoutCapture out;
    QCOMPARE(f.manager.open_port(f.a), opens);
    const QStringList lines = out.lines();
    QCOMPARE(lines.size(), parse_failure ? 2 : 1);
    if (parse_failure)
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Parse serial params failed: ")));
    const auto stats = f.manager.get_statistics(f.a);
    QVERIFY(stats.has_value());
    if (opens) {
        QCOMPARE(lines.last(), QStringLiteral("Virtual serial %1 (%1) opened").arg(f.a));
        QCOMPARE(stats->connected, true);
        QCOMPARE(stats->baudrate, baud);
        QVERIFY(f.records[0]->connected);
        QVERIFY(f.manager.get_port_status(f.a).connected);
        QCOMPARE(f.manager.map_sizes().serial_connections, size_t(1));
    } else {
        QVERIFY2(lines.last().startsWith(QStringLiteral("Open virtual serial %1 failed: ").arg(f.a)),
                 qPrintable(lines.last()));
        QVERIFY(lines.last().size() > QStringLiteral("Open virtual serial %1 failed: ").arg(f.a).size());
        QCOMPARE(stats->connected, false);
        QCOMPARE(stats->baudrate, 9600);
        QVERIFY(!f.records[0]->serial);
    }
    QVERIFY(!f.manager.open_port(QStringLiteral("/nowhere")));
}

void TestVirtualPortMonitor::bytes_flow_through_monitor_and_callback()
{
    // Made before the manager, so that they outlive its monitor threads however the test ends.
    Received at_b;
    Received at_a;
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.a));
    QVERIFY(f.manager.open_port(f.b));
    QVERIFY(f.manager.start_monitor(f.b, at_b.callback()));
    QVERIFY(f.manager.start_monitor(f.a, at_a.callback()));
    StdoutCapture out;
    QVERIFY(f.manager.send_data(f.a, QByteArray("hello\r\n")));
    // The monitor threads may still be tracing their start; only the plain lines count here.
    const QStringList plain = out.lines().filter(QRegularExpression(QStringLiteral("^(?!\\[DEBUG\\] )")));
    QCOMPARE(plain, QStringList{QStringLiteral("Send success: 7 bytes")});
    QTRY_COMPARE(at_b.size(), 7);
    QCOMPARE(at_b.bytes, QByteArray("hello\r\n"));
    QCOMPARE(at_b.directions.first(), QStringLiteral("receive"));
    QCOMPARE(at_b.ports.first(), f.b);
    QVERIFY(f.manager.send_data(f.b, QByteArray("\x00\xff back", 7)));
    QTRY_COMPARE(at_a.size(), 7);
    QCOMPARE(at_a.bytes, QByteArray("\x00\xff back", 7));

    const auto sa = f.manager.get_statistics(f.a);
    const auto sb = f.manager.get_statistics(f.b);
    QCOMPARE(sa->send_count, qint64(7));
    QCOMPARE(sa->receive_count, qint64(7));
    QCOMPARE(sb->send_count, qint64(7));
    QCOMPARE(sb->receive_count, qint64(7));

    // Counts cleared as the panel does; the next bytes count from 0 again.
    f.manager.update_port_status(f.b, std::nullopt, 0, 0);
    QVERIFY(f.manager.send_data(f.a, QByteArray("xyz")));
    QTRY_COMPARE(f.manager.get_port_status(f.b).receive_count, qint64(3));
    QCOMPARE(f.manager.get_port_status(f.b).send_count, qint64(0));
    f.manager.close_all();
}

void TestVirtualPortMonitor::large_burst_read_in_pieces()
{
    Received got;
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.b));
    QByteArray burst(10000, Qt::Uninitialized);
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i * 7 + i / 251);
    // Written at the far end while nobody reads, so the bytes wait when the monitor starts.
    corvane_test::RawPty far(f.a);
    QVERIFY(far.is_open());
    QVERIFY(far.write_all(burst));
    QVERIFY(f.manager.start_monitor(f.b, got.callback()));
    QTRY_COMPARE(got.size(), 10000);
    QCOMPARE(got.bytes, burst);
    QVERIFY(got.pieces.size() >= 3);
    int sum = 0;
    for (int piece : got.pieces) {
        QVERIFY(piece > 0 && piece <= 4096);
        sum += piece;
    }
    QCOMPARE(sum, 10000);
    QCOMPARE(f.manager.get_port_status(f.b).receive_count, qint64(10000));
    f.manager.stop_monitor(f.b);
}

void TestVirtualPortMonitor::failing_callback_is_traced_and_monitoring_goes_on()
{
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.a));
    QVERIFY(f.manager.open_port(f.b));
    std::atomic<int> calls {0};
    StdoutCapture out;
    QVERIFY(f.manager.start_monitor(f.b, [&calls](const QString &, const QByteArray &, const QString &) {
        ++calls;
        throw std::runtime_error("display gone");
    }));
    QVERIFY(f.manager.send_data(f.a, QByteArray("one")));
    QTRY_COMPARE(calls.load(), 1);
    QVERIFY(f.manager.send_data(f.a, QByteArray("two")));
    QTRY_COMPARE(calls.load(), 2);
    QTRY_COMPARE(lines_about(out.messages(), f.b).count(QStringLiteral("Callback error: display gone")), 2);
    QCOMPARE(f.manager.get_port_status(f.b).receive_count, qint64(6));
    QVERIFY(f.manager.monitor_running(f.b));
    f.manager.stop_monitor(f.b);
    f.manager.stop_monitor(f.a);
}

void TestVirtualPortMonitor::device_vanishing_while_monitored()
{
    Received got;
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.b));
    StdoutCapture out;
    QVERIFY(f.manager.start_monitor(f.b, got.callback()));
    QVERIFY(f.remove_device(f.b));
    QTRY_VERIFY(!f.manager.monitor_running(f.b));
    QCOMPARE(lines_about(out.messages(), f.b),
             QStringList({QStringLiteral("Monitor thread started, serial status: True, device: %1").arg(f.b),
                          QStringLiteral("Device %1 no longer exists").arg(f.b),
                          QStringLiteral("Monitor thread exiting, reason: Device %1 no longer exists").arg(f.b),
                          QStringLiteral("Closing serial port..."), QStringLiteral("Serial port closed"),
                          QStringLiteral("Monitor thread ended")}));
    // The port still counts as open until it is stopped; writes fail.
    QCOMPARE(f.manager.get_statistics(f.b)->connected, true);
    out.reset();
    QVERIFY(!f.manager.send_data(f.b, QByteArray("x")));
    QCOMPARE(out.lines(), QStringList({QStringLiteral("Error: Serial %1 not open").arg(f.b)}));

    // A failed port may be monitored again; the new monitor only idles, on its closed handle.
    out.reset();
    QVERIFY(f.manager.start_monitor(f.b));
    QVERIFY(f.manager.monitor_running(f.b));
    QTRY_VERIFY(!out.lines().isEmpty());
    f.manager.stop_monitor(f.b);
    // The monitor's own two lines come from its thread: after the stop began and before it sees
    // the thread finished, in any order with the stop's flag and "Waiting" lines. The cleared flag
    // wakes the idle monitor at once, so it may have ended before the stop looks at it; if not, the
    // stop sees it finished within its attempts.
    const QStringList lines = lines_about(out.messages(), f.b);
    const QString exiting = QStringLiteral("Monitor thread exiting, reason: None");
    const QString ended = QStringLiteral("Monitor thread ended");
    QStringList stop_lines = lines;
    stop_lines.removeAll(exiting);
    stop_lines.removeAll(ended);
    const int waiting = static_cast<int>(stop_lines.indexOf(QStringLiteral("Waiting for thread to finish...")));
    if (waiting >= 0) {
        const QString finished = stop_lines.value(waiting + 1);
        QVERIFY2(is_finished_line(finished), qPrintable(lines.join(QLatin1Char('\n'))));
        stop_lines.removeAt(waiting);
        stop_lines.removeAt(waiting);
        QVERIFY2(lines.indexOf(ended) < lines.indexOf(finished), qPrintable(lines.join(QLatin1Char('\n'))));
    }
    QCOMPARE(stop_lines,
             QStringList({QStringLiteral("Monitor thread started, serial status: False, device: %1").arg(f.b),
                          QStringLiteral("Stopping monitor..."), QStringLiteral("Set thread_running flag to False"),
                          QStringLiteral("Removed thread reference"), QStringLiteral("Stop monitor completed")}));
    QCOMPARE(lines.count(exiting), 1);
    QCOMPARE(lines.count(ended), 1);
    QVERIFY2(lines.indexOf(QStringLiteral("Stopping monitor...")) < lines.indexOf(exiting) &&
                 lines.indexOf(exiting) < lines.indexOf(ended) &&
                 lines.indexOf(ended) < lines.indexOf(QStringLiteral("Removed thread reference")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(f.manager.get_statistics(f.b)->connected, false);
}

void TestVirtualPortMonitor::stop_protocol_lines_and_state()
{
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.a));
    StdoutCapture out;
    QVERIFY(f.manager.start_monitor(f.a, [](const QString &, const QByteArray &, const QString &) {}));
    // The stop begins once the monitor runs (its start line written), however loaded the machine.
    QTRY_VERIFY(lines_about(out.messages(), f.a)
                    .contains(QStringLiteral("Monitor thread started, serial status: True, device: %1").arg(f.a)));
    out.reset();
    f.manager.stop_monitor(f.a);
    const QStringList mine = lines_about(out.messages(), f.a);
    // The stop's own lines in their fixed order; the monitor adds its last two lines while the
    // stop waits for it.
    // The close wakes the monitor's wait, so it may have ended before the stop looks at it; if
    // not, the stop sees it finished within its attempts.
    QStringList stop_lines = mine;
    stop_lines.removeAll(QStringLiteral("Monitor thread exiting, reason: None"));
    stop_lines.removeAll(QStringLiteral("Monitor thread ended"));
    const int waiting = static_cast<int>(stop_lines.indexOf(QStringLiteral("Waiting for thread to finish...")));
    if (waiting >= 0) {
        QVERIFY2(is_finished_line(stop_lines.value(waiting + 1)), qPrintable(mine.join(QLatin1Char('\n'))));
        stop_lines.removeAt(waiting);
        stop_lines.removeAt(waiting);
    }
    QCOMPARE(stop_lines, QStringList({QStringLiteral("Stopping monitor..."), QStringLiteral("Set thread_running flag to False"),
                                      QStringLiteral("Closing serial port..."), QStringLiteral("Serial port closed"),
                                      QStringLiteral("Removed thread reference"), QStringLiteral("Stop monitor completed")}));
    QVERIFY(mine.contains(QStringLiteral("Monitor thread ended")));
    QVERIFY(mine.indexOf(QStringLiteral("Monitor thread ended")) < mine.indexOf(QStringLiteral("Removed thread reference")));
    QCOMPARE(f.manager.get_statistics(f.a)->connected, false);
    QCOMPARE(f.manager.get_port_status(f.a).connected, false);
    QVERIFY(!f.records[0]->serial);
    const auto sizes = f.manager.map_sizes();
    QCOMPARE(sizes.threads + sizes.thread_running + sizes.data_callbacks + sizes.serial_connections, size_t(0));
    // The device can be opened again at once.
    QVERIFY(f.manager.open_port(f.a));
    f.manager.stop_monitor(f.a);
}

void TestVirtualPortMonitor::stop_closes_once_when_the_monitor_sees_the_flag_first()
{
    // The monitor is inside its callback when the stop begins and goes on as soon as the stop has
    // cleared its flag: its next pass sees the flag before the stop has closed the handle. The
    // stop's close is then still the only one, with its own lines, however the two threads run.
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.b));
    for (int cycle = 0; cycle < 20; ++cycle) {
        QVERIFY(f.manager.open_port(f.a));
        StdoutCapture out;
        const QString flag_line = QLatin1Char('[') + f.a + QStringLiteral("] Set thread_running flag to False");
        std::atomic<bool> inside {false};
        std::atomic<bool> saw_flag_line {false};
        QVERIFY(f.manager.start_monitor(f.a, [&](const QString &, const QByteArray &, const QString &) {
            if (inside.exchange(true))
                return;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 30000 && !out.text().contains(flag_line))
                std::this_thread::yield();
            saw_flag_line = out.text().contains(flag_line);
        }));
        QVERIFY(f.manager.send_data(f.b, QByteArray("x")));
        QTRY_VERIFY(inside.load());
        out.reset();
        f.manager.stop_monitor(f.a);
        QVERIFY(saw_flag_line.load());
        const QStringList mine = lines_about(out.messages(), f.a);
        QStringList stop_lines = mine;
        stop_lines.removeAll(QStringLiteral("Monitor thread exiting, reason: None"));
        stop_lines.removeAll(QStringLiteral("Monitor thread ended"));
        stop_lines.removeAll(QStringLiteral("Waiting for thread to finish..."));
        // How soon the woken monitor ends is the scheduler's business here, not what is checked.
        stop_lines = stop_lines.filter(QRegularExpression(QStringLiteral("^(?!Thread finished after \\d+ attempts$)")));
        QVERIFY2(stop_lines == QStringList({QStringLiteral("Stopping monitor..."),
                                            QStringLiteral("Set thread_running flag to False"),
                                            QStringLiteral("Closing serial port..."), QStringLiteral("Serial port closed"),
                                            QStringLiteral("Removed thread reference"),
                                            QStringLiteral("Stop monitor completed")}),
                 qPrintable(QStringLiteral("cycle %1:\n").arg(cycle) + mine.join(QLatin1Char('\n'))));
        QCOMPARE(mine.count(QStringLiteral("Monitor thread exiting, reason: None")), 1);
        QCOMPARE(mine.count(QStringLiteral("Monitor thread ended")), 1);
        QVERIFY(!f.manager.monitor_running(f.a));
    }
    f.manager.stop_monitor(f.b);
}

void TestVirtualPortMonitor::monitor_rules()
{
    Received first;
    Received second;
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(!f.manager.start_monitor(QStringLiteral("/nowhere")));
    QVERIFY(f.manager.open_port(f.a));
    QVERIFY(f.manager.open_port(f.b));
    QVERIFY(f.manager.start_monitor(f.b, first.callback()));
    // A running monitor is kept, with its callback.
    QVERIFY(!f.manager.start_monitor(f.b, second.callback()));
    QVERIFY(f.manager.send_data(f.a, QByteArray("kept")));
    QTRY_COMPARE(first.size(), 4);
    QCOMPARE(second.size(), 0);
    f.manager.stop_monitor(f.b);

    // A monitor on a port without a handle idles and reports the absent handle.
    StdoutCapture out;
    QVERIFY(f.manager.start_monitor(f.b));
    QTRY_VERIFY(!lines_about(out.messages(), f.b).isEmpty());
    QCOMPARE(lines_about(out.messages(), f.b).first(),
             QStringLiteral("Monitor thread started, serial status: None, device: %1").arg(f.b));
    f.manager.stop_monitor(f.b);
    f.manager.stop_monitor(f.a);
}

void TestVirtualPortMonitor::send_rules()
{
    Fixture f;
    QVERIFY(f.ready());
    StdoutCapture out;
    QVERIFY(!f.manager.send_data(QStringLiteral("/nowhere"), QByteArray("x")));
    QVERIFY(!f.manager.send_data(f.a, QByteArray("x")));
    QVERIFY(f.manager.open_port(f.a));
    out.reset();
    QVERIFY(f.manager.send_data(f.a, QByteArray()));
    QCOMPARE(out.lines(), QStringList({QStringLiteral("Send success: 0 bytes")}));
    QCOMPARE(f.manager.get_port_status(f.a).send_count, qint64(0));
    f.manager.close_port(f.a);
    QCOMPARE(f.manager.get_statistics(f.a)->connected, false);
    out.reset();
    QVERIFY(!f.manager.send_data(f.a, QByteArray("x")));
    QCOMPARE(out.lines(), QStringList({QStringLiteral("Error: Serial %1 not open").arg(f.a)}));
}

void TestVirtualPortMonitor::concurrent_traffic_and_stop_under_flood()
{
    Received at_a;
    Received at_b;
    Fixture f;
    QVERIFY(f.ready());
    QVERIFY(f.manager.open_port(f.a));
    QVERIFY(f.manager.open_port(f.b));
    QVERIFY(f.manager.start_monitor(f.a, at_a.callback()));
    QVERIFY(f.manager.start_monitor(f.b, at_b.callback()));
    // Both ends read on their monitors while the GUI thread writes to both handles.
    QByteArray expected_at_b;
    QByteArray expected_at_a;
    {
        StdoutCapture quiet;
        for (int i = 0; i < 200; ++i) {
            const QByteArray to_b = QByteArray::number(i) + ":abcdefghijklmnopqrstuvwxyz;";
            const QByteArray to_a = QByteArray::number(i) + ":ZYXWVUTSRQPONMLKJIHGFEDCBA;";
            QVERIFY(f.manager.send_data(f.a, to_b));
            QVERIFY(f.manager.send_data(f.b, to_a));
            expected_at_b += to_b;
            expected_at_a += to_a;
        }
    }
    QTRY_COMPARE(at_b.size(), expected_at_b.size());
    QTRY_COMPARE(at_a.size(), expected_at_a.size());
    QCOMPARE(at_b.bytes, expected_at_b);
    QCOMPARE(at_a.bytes, expected_at_a);
    QCOMPARE(f.manager.get_port_status(f.b).receive_count, qint64(expected_at_b.size()));
    QCOMPARE(f.manager.get_port_status(f.a).send_count, qint64(expected_at_b.size()));

    // A writer floods the far end from outside while the monitored end is stopped: the close wakes
    // the monitor, which ends without waiting for the flood to pause, and nothing uses the closed
    // handle afterwards (no read error).
    corvane_test::RawPty writer(f.a);
    QVERIFY(writer.is_open());
    std::atomic<bool> flooding {true};
    std::thread flood([&] {
        const QByteArray chunk(1024, 'f');
        while (flooding.load())
            writer.write_all(chunk, 50);
    });
    QTRY_VERIFY(at_b.size() > expected_at_b.size() + 20000);
    StdoutCapture out;
    f.manager.stop_monitor(f.b);
    flooding = false;
    flood.join();
    const QStringList stop_lines = lines_about(out.messages(), f.b);
    QVERIFY(stop_lines.contains(QStringLiteral("Removed thread reference")));
    QVERIFY2(!stop_lines.contains(QStringLiteral("WARNING: Thread did not terminate!")),
             qPrintable(stop_lines.join(QLatin1Char('\n'))));
    QCOMPARE(stop_lines.count(QStringLiteral("Monitor thread ended")), 1);
    QVERIFY2(stop_lines.indexOf(QStringLiteral("Monitor thread ended")) <
                 stop_lines.indexOf(QStringLiteral("Removed thread reference")),
             qPrintable(stop_lines.join(QLatin1Char('\n'))));
    QVERIFY2(stop_lines.filter(QRegularExpression(QStringLiteral("error"), QRegularExpression::CaseInsensitiveOption))
                 .isEmpty(),
             qPrintable(stop_lines.join(QLatin1Char('\n'))));
    QVERIFY(!f.manager.monitor_running(f.b));
    f.manager.close_all();
}

CORVANE_TEST_MAIN(TestVirtualPortMonitor)
#include "test_virtual_port_monitor.moc"
