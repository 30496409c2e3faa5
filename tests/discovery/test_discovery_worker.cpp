// The discovery worker against the real interfaces of a network namespace made by the test
// fixture, the real `ip` and real child processes.

#include "discovery/network_interface_discovery_thread.h"
#include "netns_support.h"
#include "stdout_capture.h"
#include "test_main.h"

#include <QTemporaryDir>

#include <stdexcept>

using namespace discovery_test;
using corvane_test::StdoutCapture;

namespace {

// What a worker delivered to the thread that started it, in arrival order.
struct Delivery {
    QList<InterfaceRecord> records;
    QStringList events; // "record" or "finished"
    int finished = 0;
};

void collect(NetworkInterfaceDiscoveryThread &worker, QObject *context, Delivery &delivery)
{
    QObject::connect(
        &worker, &NetworkInterfaceDiscoveryThread::interface_found, context,
        [&delivery](const InterfaceRecord &record) {
            delivery.records << record;
            delivery.events << QStringLiteral("record");
        },
        Qt::QueuedConnection);
    QObject::connect(
        &worker, &NetworkInterfaceDiscoveryThread::discovery_finished, context,
        [&delivery] {
            ++delivery.finished;
            delivery.events << QStringLiteral("finished");
        },
        Qt::QueuedConnection);
}

// Runs the worker to its end and lets every queued delivery arrive.
bool run_to_end(NetworkInterfaceDiscoveryThread &worker, Delivery &delivery)
{
    worker.start();
    if (!QTest::qWaitFor([&] { return delivery.finished > 0; }, 30000))
        return false;
    worker.wait();
    // Anything emitted after discovery_finished would be queued by now.
    QCoreApplication::processEvents();
    return true;
}

// Fails the status query of one interface, as if its probe broke part-way through a search.
class FailingStatusWorker : public NetworkInterfaceDiscoveryThread
{
public:
    FailingStatusWorker(const QString &type, const QString &failing_name)
        : NetworkInterfaceDiscoveryThread(type)
        , failing_name_(failing_name)
    {
    }
    ~FailingStatusWorker() override
    {
        running.store(false);
        wait();
    }
    QString get_interface_status(const QString &name) override
    {
        if (name == failing_name_)
            throw std::runtime_error("probe broke");
        return NetworkInterfaceDiscoveryThread::get_interface_status(name);
    }

private:
    const QString failing_name_;
};

// A search that fails outside its own handling.
class FailingSearchWorker : public NetworkInterfaceDiscoveryThread
{
public:
    using NetworkInterfaceDiscoveryThread::NetworkInterfaceDiscoveryThread;
    ~FailingSearchWorker() override
    {
        running.store(false);
        wait();
    }
    QList<InterfaceRecord> get_wlan_interfaces() override { throw std::runtime_error("listing broke"); }
};

} // namespace

class DiscoveryWorkerTest : public QObject
{
    Q_OBJECT

    QVector<OracleLink> links;

private slots:
    void initTestCase()
    {
        const QString reason = namespace_unavailable_reason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        links = oracle_links();
        const QString mismatch = fixture_mismatch(links);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("fixture namespace not as made: ") + mismatch));
    }

    void records_of_each_kind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("all") << "all";
        QTest::newRow("local") << "local";
        QTest::newRow("ethernet") << "ethernet";
        QTest::newRow("wlan") << "wlan";
        QTest::newRow("bluetooth") << "bluetooth";
        QTest::newRow("unknown type") << "usb";
    }
    // Order per kind, lo left out, IPv6-only giving nothing, status from ip, MAC from the listing.
    void records_of_each_kind()
    {
        QFETCH(QString, type);
        NetworkInterfaceDiscoveryThread worker(type);
        QCOMPARE(worker.discovery_type, type);
        Delivery delivery;
        collect(worker, this, delivery);
        QVERIFY(run_to_end(worker, delivery));

        const QList<InterfaceRecord> expected = expected_records(type, links);
        QCOMPARE(describe(delivery.records), describe(expected));
        QCOMPARE(delivery.finished, 1);
        QCOMPARE(delivery.events.count(QStringLiteral("record")), expected.size());
        QCOMPARE(delivery.events.last(), QStringLiteral("finished"));
        // Every ip run has been waited for.
        QCOMPARE(child_processes(), QList<int>());
    }

    void all_lists_the_local_record_first()
    {
        NetworkInterfaceDiscoveryThread worker;
        QCOMPARE(worker.discovery_type, QStringLiteral("all"));
        Delivery delivery;
        collect(worker, this, delivery);
        QVERIFY(run_to_end(worker, delivery));
        // The local search's records come first, as a local discovery gives them.
        const QList<InterfaceRecord> local = expected_records(QStringLiteral("local"), links);
        QCOMPARE(describe(delivery.records.mid(0, local.size())), describe(local));
        // ethwl0 is Ethernet by name in the local search, then found by both kind searches.
        QStringList ethwl0;
        for (const InterfaceRecord &record : qAsConst(delivery.records)) {
            if (record.name == QLatin1String("ethwl0"))
                ethwl0 << record.type;
        }
        QCOMPARE(ethwl0, (QStringList{"Ethernet", "Ethernet", "WLAN"}));
    }

    void stop_ends_emission_before_the_next_record()
    {
        NetworkInterfaceDiscoveryThread worker(QStringLiteral("all"));
        Delivery delivery;
        collect(worker, this, delivery);
        // Cleared right at the second emission, on the worker's own thread.
        int emitted = 0;
        connect(
            &worker, &NetworkInterfaceDiscoveryThread::interface_found, &worker,
            [&worker, &emitted](const InterfaceRecord &) {
                if (++emitted == 2)
                    worker.running.store(false);
            },
            Qt::DirectConnection);
        QVERIFY(run_to_end(worker, delivery));
        QCOMPARE(delivery.records.size(), 2);
        QCOMPARE(describe(delivery.records), describe(expected_records(QStringLiteral("all"), links).mid(0, 2)));
        QCOMPARE(delivery.finished, 1);
    }

    void missing_ip_gives_unknown_status()
    {
        QTemporaryDir empty_path;
        QVERIFY(empty_path.isValid());
        const QByteArray saved_path = qgetenv("PATH");
        qputenv("PATH", empty_path.path().toLocal8Bit());
        StdoutCapture out;
        Delivery delivery;
        bool finished = false;
        {
            NetworkInterfaceDiscoveryThread worker(QStringLiteral("wlan"));
            collect(worker, this, delivery);
            finished = run_to_end(worker, delivery);
        }
        const QString printed = QString::fromUtf8(out.text());
        qputenv("PATH", saved_path);
        QVERIFY(finished);

        QList<InterfaceRecord> expected = expected_records(QStringLiteral("wlan"), links);
        QVERIFY(!expected.isEmpty());
        for (InterfaceRecord &record : expected)
            record.status = QStringLiteral("Unknown");
        QCOMPARE(describe(delivery.records), describe(expected));
        QCOMPARE(printed, QString());
    }

    // Each failing search prints its line and keeps what it had built; the other searches run.
    void failed_searches_keep_their_records()
    {
        StdoutCapture out;
        Delivery delivery;
        bool finished = false;
        {
            FailingStatusWorker worker(QStringLiteral("all"), QStringLiteral("ethwl0"));
            collect(worker, this, delivery);
            finished = run_to_end(worker, delivery);
        }
        const QStringList printed = out.lines();
        QVERIFY(finished);
        QCOMPARE(printed, (QStringList{"Error getting local interfaces: probe broke",
                                       "Error getting ethernet interfaces: probe broke",
                                       "Error getting WLAN interfaces: probe broke"}));

        // Each search's records up to ethwl0's first one, then Bluetooth whole.
        QList<InterfaceRecord> expected;
        for (const QString &type : {QStringLiteral("local"), QStringLiteral("ethernet"), QStringLiteral("wlan")}) {
            for (const InterfaceRecord &record : expected_records(type, links)) {
                if (record.name == QLatin1String("ethwl0"))
                    break;
                expected << record;
            }
        }
        expected += expected_records(QStringLiteral("bluetooth"), links);
        QCOMPARE(describe(delivery.records), describe(expected));
        QCOMPARE(delivery.finished, 1);
    }

    void other_failure_ends_the_discovery()
    {
        StdoutCapture out;
        Delivery delivery;
        bool finished = false;
        {
            FailingSearchWorker worker(QStringLiteral("all"));
            collect(worker, this, delivery);
            finished = run_to_end(worker, delivery);
        }
        const QString printed = QString::fromUtf8(out.text());
        QVERIFY(finished);
        QCOMPARE(printed, QStringLiteral("Interface discovery error: listing broke\n"));
        // The list is built whole before the first emission, so nothing was handed over.
        QCOMPARE(delivery.records.size(), 0);
        QCOMPARE(delivery.events, QStringList{"finished"});
    }

    void single_queries()
    {
        NetworkInterfaceDiscoveryThread worker;
        for (const OracleLink &link : qAsConst(links))
            QCOMPARE(worker.get_interface_mac(link.name).toLower(), link.mac);
        QCOMPARE(worker.get_interface_mac(QStringLiteral("gone0")), QStringLiteral("Unknown"));
        QCOMPARE(worker.get_interface_status(QStringLiteral("bt0")), QStringLiteral("Down"));
        QCOMPARE(worker.get_interface_status(QStringLiteral("wlan0")), QStringLiteral("Active"));
        // Keywords of ip as names: "up" alone would list every link that is up, "dev" alone is an
        // incomplete command.
        QCOMPARE(worker.get_interface_status(QStringLiteral("up")), QStringLiteral("Down"));
        QCOMPARE(worker.get_interface_status(QStringLiteral("dev")), QStringLiteral("Active"));
        // ip prints nothing on standard output for a link that does not exist.
        QCOMPARE(worker.get_interface_status(QStringLiteral("gone0")), QStringLiteral("Down"));
        QCOMPARE(child_processes(), QList<int>());
    }
};

CORVANE_TEST_MAIN(DiscoveryWorkerTest)
#include "test_discovery_worker.moc"
