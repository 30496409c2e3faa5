// How long interface discovery takes on this host, and what merging and rewriting the device
// console table costs as the list grows. Reads the host's interface list and runs `ip`; sends
// nothing on any network.
//
//   bench_discovery [rounds]     (default 20 rounds of the per-record queries)

#include "app/application.h"
#include "app/main_window.h"
#include "dialog_recorder.h"
#include "discovery/network_interface_discovery_thread.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkInterface>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

namespace {

void line(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// One status query (a run of ip) and one link-layer query (a fresh listing), as each record costs.
void per_record_cost(int rounds)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty()) {
        line(QStringLiteral("no interfaces listed; per-record cost skipped"));
        return;
    }
    const QString name = interfaces.first().name();
    NetworkInterfaceDiscoveryThread worker;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        worker.get_interface_status(name);
    const double status_ms = clock.nsecsElapsed() / 1e6 / rounds;
    clock.restart();
    for (int i = 0; i < rounds; ++i)
        worker.get_interface_mac(name);
    const double mac_ms = clock.nsecsElapsed() / 1e6 / rounds;
    line(QStringLiteral("per record on %1 (%2 rounds): ip link show %3 ms, link-layer listing %4 ms")
             .arg(name)
             .arg(rounds)
             .arg(status_ms, 0, 'f', 3)
             .arg(mac_ms, 0, 'f', 3));
}

// A whole discovery: time to the first record (all searches done) and to discovery_finished.
void whole_discovery(const QString &type)
{
    NetworkInterfaceDiscoveryThread worker(type);
    QEventLoop loop;
    int records = 0;
    qint64 first_ms = -1;
    QElapsedTimer clock;
    QObject::connect(
        &worker, &NetworkInterfaceDiscoveryThread::interface_found, &loop,
        [&](const InterfaceRecord &) {
            if (records++ == 0)
                first_ms = clock.elapsed();
        },
        Qt::QueuedConnection);
    QObject::connect(&worker, &NetworkInterfaceDiscoveryThread::discovery_finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    worker.start();
    loop.exec();
    worker.wait();
    line(QStringLiteral("discovery \"%1\": %2 records, first after %3 ms, finished after %4 ms")
             .arg(type)
             .arg(records)
             .arg(first_ms)
             .arg(clock.elapsed()));
}

// Records arriving one by one into the tab: each is checked against the list and, if new, the
// whole table is rewritten.
void table_growth(int count)
{
    corvane_test::DialogRecorder recorder;
    EnhancedVorizuZovivede window;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        InterfaceRecord record;
        record.name = QStringLiteral("veth%1").arg(i / 4);
        record.ip = QStringLiteral("10.%1.%2.1").arg(i / 256).arg(i % 256);
        record.netmask = QStringLiteral("255.255.255.0");
        record.type = QStringLiteral("Local");
        record.status = QStringLiteral("Active");
        record.mac = QStringLiteral("02:00:00:00:00:01");
        window.on_interface_found(record);
        // The same address again, as the kind searches of "all" deliver it: dropped.
        window.on_interface_found(record);
    }
    const qint64 elapsed = clock.elapsed();
    line(QStringLiteral("table of %1 rows built record by record (each twice): %2 ms, %3 us per record")
             .arg(window.interface_table->rowCount())
             .arg(elapsed)
             .arg(elapsed * 1000.0 / count, 0, 'f', 1));
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;

    per_record_cost(rounds);
    for (const char *type : {"all", "local", "bluetooth"})
        whole_discovery(QString::fromLatin1(type));
    for (const int count : {50, 200, 1000})
        table_growth(count);
    return 0;
}
