// The rules of interface discovery on made-up listings: kinds from names, which interfaces each
// search takes, the records it builds and in which order, status from ip's output, the link-layer
// address, and the tab's merging of records.

#include "discovery/interface_search.h"
#include "discovery/network_interface_discovery_thread.h"
#include "test_main.h"

#include <stdexcept>

// Checks the discovery rules as plain functions on made-up data, with no worker thread started and
// no child process run. A fixed listing of seven interfaces goes through the search function, with
// lambdas standing in for the status and link-layer queries, and the resulting records are
// compared in order as short text lines. The rules for names, discovery types, ip output and
// link-layer addresses are checked row by row from data tables. Merging is checked on a list that
// grows call by call. The tests share no state, since each builds its own listing and records.
Q_DECLARE_METATYPE(discovery::InterfaceSearch)

using namespace discovery;

namespace {

ListedAddress ipv4(const QString &address, const QString &netmask = QString())
{
    ListedAddress entry;
    entry.family = ListedAddress::Family::IPv4;
    entry.address = address;
    // A null netmask, the default argument, leaves the optional field unset, which is not the same
    // as setting it to an empty string. ethwl0 in the sample relies on this.
    if (!netmask.isNull())
        entry.netmask = netmask;
    return entry;
}

ListedAddress link(const QString &address)
{
    ListedAddress entry;
    entry.family = ListedAddress::Family::LinkLayer;
    entry.address = address;
    return entry;
}

// Sets no family, so the entry keeps the default of ListedAddress. The sample uses it for IPv6
// addresses, which must give no record.
ListedAddress other(const QString &address)
{
    ListedAddress entry;
    entry.address = address;
    return entry;
}

// lo first, as Linux lists it; an IPv6-only interface; one with two IPv4 addresses and one whose
// name holds the words of two kinds; an IPv4 entry without netmask.
InterfaceListing sample_listing()
{
    // Order matters twice: the expected records follow it, and link_layer_address() changes the
    // entry at index 1, which has to stay enp3s0.
    return {
        {QStringLiteral("lo"), {link(QStringLiteral("00:00:00:00:00:00")), ipv4(QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")), other(QStringLiteral("::1"))}},
        {QStringLiteral("enp3s0"), {link(QStringLiteral("5E:DF:C2:CA:07:B1")), ipv4(QStringLiteral("10.0.0.5"), QStringLiteral("255.255.255.0")), other(QStringLiteral("fe80::1"))}},
        {QStringLiteral("six0"), {link(QStringLiteral("02:00:00:00:00:06")), other(QStringLiteral("fd00::6"))}},
        {QStringLiteral("wlan0"), {link(QStringLiteral("02:00:00:00:00:01")), ipv4(QStringLiteral("192.168.1.2"), QStringLiteral("255.255.255.0")), ipv4(QStringLiteral("172.16.0.9"), QStringLiteral("255.255.0.0"))}},
        {QStringLiteral("ethwl0"), {ipv4(QStringLiteral("10.9.9.9"))}},
        {QStringLiteral("bt0"), {link(QStringLiteral("02:00:00:00:00:0B")), ipv4(QStringLiteral("10.7.0.1"), QStringLiteral("255.255.255.252"))}},
        {QStringLiteral("tun0"), {ipv4(QStringLiteral("10.8.0.1"), QStringLiteral("255.255.255.255"))}},
    };
}

// "name ip netmask type" of each record, netmask "-" when there is none.
QStringList summaries(const QList<InterfaceRecord> &records)
{
    QStringList out;
    for (const InterfaceRecord &record : records)
        out << QStringList{record.name, record.ip, record.netmask.value_or(QStringLiteral("-")), record.type}.join(QLatin1Char(' '));
    return out;
}

// Netmask and MAC are the same for every record made here, so two records can differ only in the
// four arguments.
InterfaceRecord record(const QString &name, const QString &ip, const QString &type, const QString &status)
{
    InterfaceRecord r;
    r.name = name;
    r.ip = ip;
    r.netmask = QStringLiteral("255.255.255.0");
    r.type = type;
    r.status = status;
    r.mac = QStringLiteral("02:00:00:00:00:01");
    return r;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class DiscoveryRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void kind_from_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("enp") << "enp3s0" << "Ethernet";
        QTest::newRow("eth") << "eth0" << "Ethernet";
        QTest::newRow("ens") << "ens33" << "Ethernet";
        QTest::newRow("eno") << "eno1" << "Ethernet";
        // The match may sit anywhere in the name: "veno7" counts through its "eno".
        QTest::newRow("eno inside a word") << "veno7" << "Ethernet";
        QTest::newRow("upper case") << "ETH1" << "Ethernet";
        // "ethwl0" holds both "eth" and "wl". Ethernet has to be tried first, or this name would
        // become WLAN.
        QTest::newRow("ethernet before wlan") << "ethwl0" << "Ethernet";
        QTest::newRow("wlan") << "wlan0" << "WLAN";
        QTest::newRow("wlp") << "wlp2s0" << "WLAN";
        QTest::newRow("wl anywhere") << "owl1" << "WLAN";
        // "btwl0" holds "bt" and "wl", which fixes the order of the last two kinds: WLAN wins over
        // Bluetooth.
        QTest::newRow("wlan before bluetooth") << "btwl0" << "WLAN";
        QTest::newRow("bt") << "bt0" << "Bluetooth";
        QTest::newRow("bt anywhere") << "subtle" << "Bluetooth";
        // "bluetooth" does not contain the letters "bt", so this row needs the whole word to be
        // matched, and without regard to case.
        QTest::newRow("bluetooth") << "Bluetooth-pan" << "Bluetooth";
        QTest::newRow("loopback") << "lo" << "Local";
        QTest::newRow("bridge") << "br0" << "Local";
        // Local is the fallback for a name that matches no kind, the empty one included.
        QTest::newRow("no name") << "" << "Local";
    }
    void kind_from_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        // Called on the class, so no worker object is needed.
        QCOMPARE(NetworkInterfaceDiscoveryThread::get_interface_type(name), kind);
    }

    void searches_of_a_discovery_type_data()
    {
        QTest::addColumn<QString>("type");
        // Column names and types must agree with the QFETCH lines of the test. The metatype
        // declared for InterfaceSearch is what lets it, and a vector of it, be stored in a table.
        QTest::addColumn<QVector<InterfaceSearch>>("searches");
        using S = InterfaceSearch;
        // The comparison covers order too: the local search has to come first and Bluetooth last.
        QTest::newRow("all") << "all" << QVector<S>{S::Local, S::Ethernet, S::Wlan, S::Bluetooth};
        QTest::newRow("local") << "local" << QVector<S>{S::Local};
        QTest::newRow("ethernet") << "ethernet" << QVector<S>{S::Ethernet};
        QTest::newRow("wlan") << "wlan" << QVector<S>{S::Wlan};
        QTest::newRow("bluetooth") << "bluetooth" << QVector<S>{S::Bluetooth};
        // An unknown type gives an empty list of searches, not a fallback to "all".
        QTest::newRow("unknown") << "usb" << QVector<S>{};
        QTest::newRow("case matters") << "All" << QVector<S>{};
        QTest::newRow("empty") << "" << QVector<S>{};
    }
    void searches_of_a_discovery_type()
    {
        QFETCH(QString, type);
        QFETCH(QVector<InterfaceSearch>, searches);
        QCOMPARE(searches_for_discovery_type(type), searches);
    }

    void records_of_each_search_data()
    {
        QTest::addColumn<InterfaceSearch>("search");
        QTest::addColumn<QStringList>("expected");
        // Seven interfaces give six records: lo is left out, six0 has no IPv4 address, and wlan0
        // counts twice, once per address. The type comes from the name, so ethwl0 is Ethernet
        // here.
        QTest::newRow("local") << InterfaceSearch::Local
                               << QStringList{"enp3s0 10.0.0.5 255.255.255.0 Ethernet",
                                              "wlan0 192.168.1.2 255.255.255.0 WLAN",
                                              "wlan0 172.16.0.9 255.255.0.0 WLAN", "ethwl0 10.9.9.9 - Ethernet",
                                              "bt0 10.7.0.1 255.255.255.252 Bluetooth",
                                              "tun0 10.8.0.1 255.255.255.255 Local"};
        QTest::newRow("ethernet") << InterfaceSearch::Ethernet
                                  << QStringList{"enp3s0 10.0.0.5 255.255.255.0 Ethernet", "ethwl0 10.9.9.9 - Ethernet"};
        // A kind search gives its own kind as the type. ethwl0 is therefore WLAN here, though the
        // local and Ethernet searches report the same address as Ethernet.
        QTest::newRow("wlan") << InterfaceSearch::Wlan
                              << QStringList{"wlan0 192.168.1.2 255.255.255.0 WLAN", "wlan0 172.16.0.9 255.255.0.0 WLAN",
                                             "ethwl0 10.9.9.9 - WLAN"};
        QTest::newRow("bluetooth") << InterfaceSearch::Bluetooth
                                   << QStringList{"bt0 10.7.0.1 255.255.255.252 Bluetooth"};
    }
    void records_of_each_search()
    {
        QFETCH(InterfaceSearch, search);
        QFETCH(QStringList, expected);
        // Both lambdas write to this one list, so it shows how status and MAC queries interleave,
        // not just how many there were.
        QStringList queries;
        QList<InterfaceRecord> records;
        append_search_records(
            search, sample_listing(),
            [&](const QString &name) {
                queries << QStringLiteral("status ") + name;
                // The name is put into the answer so that a record filled with another interface's
                // status would be noticed.
                return QStringLiteral("Active:") + name;
            },
            [&](const QString &name) {
                queries << QStringLiteral("mac ") + name;
                return QStringLiteral("mac:") + name;
            },
            records);
        QCOMPARE(summaries(records), expected);
        // Status, then link-layer address, once per record, for the record's own interface.
        QStringList expected_queries;
        for (const InterfaceRecord &r : records) {
            expected_queries << QStringLiteral("status ") + r.name << QStringLiteral("mac ") + r.name;
            QCOMPARE(r.status, QStringLiteral("Active:") + r.name);
            QCOMPARE(r.mac, QStringLiteral("mac:") + r.name);
        }
        // For wlan0 the pair of queries appears twice, once per address. Equality also shows that
        // interfaces without a record, such as lo and six0, were never queried.
        QCOMPARE(queries, expected_queries);
    }

    void records_before_a_failure_stay()
    {
        QList<InterfaceRecord> records;
        int wlan_calls = 0;
        const auto status_of = [&](const QString &name) {
            if (name == QLatin1String("wlan0") && ++wlan_calls == 2)
                throw std::runtime_error("ip vanished");
            return QStringLiteral("Active");
        };
        const auto mac_of = [](const QString &) { return QStringLiteral("Unknown"); };
        QVERIFY_EXCEPTION_THROWN(
            append_search_records(InterfaceSearch::Local, sample_listing(), status_of, mac_of, records),
            std::runtime_error);
        // Records are appended to the caller's list as they are built, so the two finished before
        // the throw remain. The extra parentheses keep the macro from splitting the braces at
        // their commas.
        QCOMPARE(summaries(records),
                 (QStringList{"enp3s0 10.0.0.5 255.255.255.0 Ethernet", "wlan0 192.168.1.2 255.255.255.0 WLAN"}));
    }

    void status_from_ip_output_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        QTest::newRow("up with carrier")
            << "2: enp3s0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP mode DEFAULT\n"
               "    link/ether 5e:df:c2:ca:07:b1 brd ff:ff:ff:ff:ff:ff\n"
            << "Active";
        // The UP flag decides, even with NO-CARRIER and "state DOWN" on the same line.
        QTest::newRow("up without carrier")
            << "3: wlan0: <NO-CARRIER,BROADCAST,MULTICAST,UP> mtu 1500 qdisc noqueue state DOWN\n" << "Active";
        // Neither "M-DOWN" nor "state DOWN" contains "UP", so nothing here counts as up.
        QTest::newRow("down") << "4: bt0@six0: <BROADCAST,MULTICAST,M-DOWN> mtu 1500 qdisc noop state DOWN\n"
                              << "Down";
        QTest::newRow("UP in the name of a down link")
            << "5: UPlink0: <BROADCAST,MULTICAST> mtu 1500 qdisc noop state DOWN\n" << "Active";
        QTest::newRow("lower case does not count") << "6: up0: <BROADCAST> state down\n" << "Down";
        QTest::newRow("no output (no such device)") << "" << "Down";
    }
    void status_from_ip_output()
    {
        QFETCH(QString, output);
        QFETCH(QString, status);
        QCOMPARE(interface_status_from_ip_output(output), status);
    }

    void link_layer_address_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mac");
        QTest::newRow("first link entry") << "enp3s0" << "5E:DF:C2:CA:07:B1";
        QTest::newRow("no link entry") << "ethwl0" << "Unknown";
        QTest::newRow("vanished") << "eth9" << "Unknown";
        // "enp3s" is only a prefix of enp3s0 and must not pick up its address.
        QTest::newRow("exact name only") << "enp3s" << "Unknown";
    }
    void link_layer_address()
    {
        QFETCH(QString, name);
        QFETCH(QString, mac);
        InterfaceListing listing = sample_listing();
        // Gives enp3s0 a second link-layer entry. The first row still expects 5E:DF:C2:CA:07:B1,
        // so the first entry wins.
        listing[1].entries.append(link(QStringLiteral("02:FF:FF:FF:FF:FF")));
        QCOMPARE(link_layer_address_in(listing, name), mac);
        QCOMPARE(link_layer_address_in({}, name), QStringLiteral("Unknown"));
    }

    // The return value tells whether the record was added. Name and address together form the key,
    // so sharing just one of them, as the third and fourth records do, is no duplicate.
    void merging_keeps_the_first_of_a_name_and_address()
    {
        QList<InterfaceRecord> list;
        QVERIFY(merge_interface_record(list, record("ethwl0", "10.0.0.1", "Ethernet", "Active")));
        // The same address found again by another search: dropped, the first values stay.
        QVERIFY(!merge_interface_record(list, record("ethwl0", "10.0.0.1", "WLAN", "Down")));
        QVERIFY(merge_interface_record(list, record("ethwl0", "10.0.0.2", "WLAN", "Active")));
        QVERIFY(merge_interface_record(list, record("wlan0", "10.0.0.1", "WLAN", "Active")));
        QCOMPARE(list.size(), 3);
        // Compares against the first record's values, so a merge that took over "WLAN" or "Down"
        // from the dropped one would fail here.
        QCOMPARE(list.at(0), record("ethwl0", "10.0.0.1", "Ethernet", "Active"));
        QCOMPARE(list.at(1).ip, QStringLiteral("10.0.0.2"));
        QCOMPARE(list.at(2).name, QStringLiteral("wlan0"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included below, after the
// class definition.
CORVANE_TEST_MAIN(DiscoveryRulesTest)
#include "test_discovery_rules.moc"
