/*
 * Supplies what the namespace tests compare against. The links and addresses are read with the ip
 * command, checked against a fixed table of the fixture, and joined with the types and statuses of
 * that table into the records a discovery must emit. fixture_mismatch has to return empty before
 * expected_records is called, because the latter uses each link's table entry without testing for
 * null. Apart from that, child_processes searches /proc for children of the test process.
 */
#include "netns_support.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <unistd.h>

namespace discovery_test {
namespace {

// Per fixture link: the status ip must give it, its kind by name, and which kind searches take it.
struct FixtureLink {
    const char *name;
    const char *status;
    // The type that the local search reports. The flags below are independent of it: ethwl0 is
    // "Ethernet" here, yet the WLAN search takes it too and calls it "WLAN".
    const char *kind;
    bool ethernet;
    bool wlan;
    bool bluetooth;
    // A link with 0 must exist in the namespace but gives no record, since records are made per
    // address.
    int ipv4_count;
};

// The order of the rows has no effect: entries are looked up by name, and records follow the order
// of the links that ip reports.
const FixtureLink kFixture[] = {
    {"lo", "Active", "Local", false, false, false, 1},
    {"enp3s0", "Active", "Ethernet", true, false, false, 1},
    {"wlan0", "Active", "WLAN", false, true, false, 2},
    {"bt0", "Down", "Bluetooth", false, false, true, 1},
    {"sixonly0", "Active", "Local", false, false, false, 0},
    {"ethwl0", "Active", "Ethernet", true, true, false, 1},
    // Down, but its name holds "UP", and ip's whole output is searched.
    {"UPlink0", "Active", "Local", false, false, false, 1},
    // Keywords of "ip link show" as names: each must be read as the name of its own link.
    {"up", "Down", "Local", false, false, false, 1},
    {"dev", "Active", "Local", false, false, false, 1},
};

const FixtureLink *fixture_link(const QString &name)
{
    for (const FixtureLink &link : kFixture) {
        if (name == QLatin1String(link.name))
            return &link;
    }
    return nullptr;
}

// If ip does not finish within ten seconds, or prints no JSON array, the result is an empty array.
// That leads to no links at all, which fixture_mismatch then reports.
QJsonArray ip_json(const QStringList &args)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), QStringList{QStringLiteral("-j")} + args);
    if (!ip.waitForFinished(10000))
        return {};
    return QJsonDocument::fromJson(ip.readAllStandardOutput()).array();
}

QString netmask_of(int prefix)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24 the
    // shift is 8, giving 0xFFFFFF00, that is 255.255.255.0. The prefix must lie between 0 and 32.
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return QHostAddress(mask).toString();
}

} // namespace

QString namespace_unavailable_reason()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root to make a network namespace with known interfaces; not root here");
    // Being root is not enough: without this variable a root user's test would read the links of
    // the host itself.
    if (qEnvironmentVariableIsEmpty("CORVANE_DISCOVERY_NETNS"))
        return QStringLiteral("must run inside the discovery namespace: start it through ctest, whose fixture "
                              "tests/discovery/netns_fixture.sh makes the namespace");
    return QString();
}

QVector<OracleLink> oracle_links()
{
    QVector<OracleLink> links;
    // Addresses are queried once and matched to the links by name below. A link with no matching
    // entry stays in the result with an empty ipv4 list, as sixonly0 needs.
    const QJsonArray addresses = ip_json({QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show")});
    for (const QJsonValue &value : ip_json({QStringLiteral("link"), QStringLiteral("show")})) {
        const QJsonObject object = value.toObject();
        OracleLink link;
        link.name = object.value(QStringLiteral("ifname")).toString();
        link.mac = object.value(QStringLiteral("address")).toString();
        for (const QJsonValue &entry : addresses) {
            if (entry.toObject().value(QStringLiteral("ifname")).toString() != link.name)
                continue;
            for (const QJsonValue &info : entry.toObject().value(QStringLiteral("addr_info")).toArray()) {
                const QJsonObject address = info.toObject();
                link.ipv4.append({address.value(QStringLiteral("local")).toString(),
                                  netmask_of(address.value(QStringLiteral("prefixlen")).toInt())});
            }
        }
        links.append(link);
    }
    return links;
}

// Stops at the first unknown name or wrong number of addresses. The address values themselves are
// not compared.
QString fixture_mismatch(const QVector<OracleLink> &links)
{
    QStringList seen;
    for (const OracleLink &link : links) {
        const FixtureLink *known = fixture_link(link.name);
        if (!known)
            return QStringLiteral("unexpected link %1").arg(link.name);
        if (link.ipv4.size() != known->ipv4_count)
            return QStringLiteral("%1 has %2 IPv4 addresses").arg(link.name).arg(link.ipv4.size());
        seen << link.name;
    }
    // Each name seen is in the table and link names are unique within a namespace, so an equal
    // count means that no fixture link is missing.
    if (seen.size() != int(sizeof kFixture / sizeof kFixture[0]))
        return QStringLiteral("links found: %1").arg(seen.join(QLatin1Char(' ')));
    return QString();
}

QList<InterfaceRecord> expected_records(const QString &discovery_type, const QVector<OracleLink> &links)
{
    enum Search { Local, Ethernet, Wlan, Bluetooth };
    // A discovery type that matches none of the names below leaves this empty, and so gives no
    // records.
    QList<Search> searches;
    if (discovery_type == QLatin1String("all"))
        searches = {Local, Ethernet, Wlan, Bluetooth};
    else if (discovery_type == QLatin1String("local"))
        searches = {Local};
    else if (discovery_type == QLatin1String("ethernet"))
        searches = {Ethernet};
    else if (discovery_type == QLatin1String("wlan"))
        searches = {Wlan};
    else if (discovery_type == QLatin1String("bluetooth"))
        searches = {Bluetooth};

    QList<InterfaceRecord> records;
    // The searches form the outer loop, so "all" repeats addresses: wlan0 with its two addresses
    // gives two records from the local search and later two more from the WLAN search.
    for (const Search search : searches) {
        for (const OracleLink &link : links) {
            const FixtureLink *known = fixture_link(link.name);
            QString type;
            switch (search) {
            case Local:
                // The loopback link keeps an empty type here and is skipped below, although the
                // table lists it with an address.
                if (link.name != QLatin1String("lo"))
                    type = QString::fromLatin1(known->kind);
                break;
            case Ethernet:
                if (known->ethernet)
                    type = QStringLiteral("Ethernet");
                break;
            case Wlan:
                if (known->wlan)
                    type = QStringLiteral("WLAN");
                break;
            case Bluetooth:
                if (known->bluetooth)
                    type = QStringLiteral("Bluetooth");
                break;
            }
            if (type.isEmpty())
                continue;
            for (const auto &address : link.ipv4) {
                InterfaceRecord record;
                record.name = link.name;
                record.ip = address.first;
                record.netmask = address.second;
                record.type = type;
                record.status = QString::fromLatin1(known->status);
                // ip prints the address in lower case, while the records are expected in upper
                // case.
                record.mac = link.mac.toUpper();
                records.append(record);
            }
        }
    }
    return records;
}

QStringList describe(const QList<InterfaceRecord> &records)
{
    QStringList out;
    for (const InterfaceRecord &record : records) {
        // A missing netmask is written as "(none)" to differ from an empty one. The MAC is put in
        // upper case, so a difference in case alone does not show in this text.
        out << QStringList{record.name, record.ip, record.netmask.value_or(QStringLiteral("(none)")),
                           record.type, record.status, record.mac.toUpper()}
                   .join(QLatin1Char(' '));
    }
    return out;
}

QList<int> child_processes()
{
    QList<int> children;
    const QString self = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process can end between the listing and this open; it is then no longer a child to
        // report.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...; comm may hold spaces, so count from the last ')'.
        const QString line = QString::fromUtf8(stat.readAll());
        // The + 2 skips the bracket and the space after it. From "42 (a b) S 7 1" this leaves "S 7
        // 1", so field 0 is the state and field 1 the parent's pid, 7.
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields.at(1) == self)
            children << pid;
    }
    return children;
}

} // namespace discovery_test
