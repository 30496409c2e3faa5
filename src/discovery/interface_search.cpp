// The rules of a discovery: which searches run, which interfaces they take, the records they build.
#include "discovery/interface_search.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace discovery {

namespace {

// The words in these three lists must be lower case, because contains_any lowers only the name.
const QStringList &ethernet_words()
{
    static const QStringList words = {QStringLiteral("eth"), QStringLiteral("enp"), QStringLiteral("ens"),
                                      QStringLiteral("eno")};
    return words;
}

const QStringList &wlan_words()
{
    static const QStringList words = {QStringLiteral("wlan"), QStringLiteral("wl"), QStringLiteral("wlp")};
    return words;
}

const QStringList &bluetooth_words()
{
    static const QStringList words = {QStringLiteral("bluetooth"), QStringLiteral("bt")};
    return words;
}

bool contains_any(const QString &name, const QStringList &words)
{
    // Matches anywhere in the name, not just at its start: "veth12" contains "eth" and so counts
    // as Ethernet.
    const QString lower = name.toLower();
    for (const QString &word : words) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

} // namespace

QVector<InterfaceSearch> searches_for_discovery_type(const QString &discovery_type)
{
    // "all" makes each of the four tests below true, so the local search comes first and the three
    // kind searches follow it.
    const bool all = discovery_type == QLatin1String("all");
    QVector<InterfaceSearch> searches;
    if (all || discovery_type == QLatin1String("local"))
        searches.append(InterfaceSearch::Local);
    if (all || discovery_type == QLatin1String("ethernet"))
        searches.append(InterfaceSearch::Ethernet);
    if (all || discovery_type == QLatin1String("wlan"))
        searches.append(InterfaceSearch::Wlan);
    if (all || discovery_type == QLatin1String("bluetooth"))
        searches.append(InterfaceSearch::Bluetooth);
    return searches;
}

bool search_chooses_interface(InterfaceSearch search, const QString &name)
{
    switch (search) {
    // The local search leaves out only the exact name "lo". It therefore overlaps the other
    // searches: "eth0" is taken by both Local and Ethernet, and an "all" discovery builds its
    // records twice.
    case InterfaceSearch::Local: return name != QLatin1String("lo");
    case InterfaceSearch::Ethernet: return contains_any(name, ethernet_words());
    case InterfaceSearch::Wlan: return contains_any(name, wlan_words());
    case InterfaceSearch::Bluetooth: return contains_any(name, bluetooth_words());
    }
    return false;
}

QString interface_type_from_name(const QString &name)
{
    // The order decides when a name holds words of two kinds: "wlbt0" is WLAN because "wl" is
    // tried before "bt". A name with none of the words, such as "docker0", ends as Local.
    if (contains_any(name, ethernet_words()))
        return QStringLiteral("Ethernet");
    if (contains_any(name, wlan_words()))
        return QStringLiteral("WLAN");
    if (contains_any(name, bluetooth_words()))
        return QStringLiteral("Bluetooth");
    return QStringLiteral("Local");
}

QString search_record_type(InterfaceSearch search, const QString &name)
{
    switch (search) {
    // Only the local search looks at the name. For "btens0" it gives "Ethernet", as "ens" is
    // tested first, while the Bluetooth search labels the same interface "Bluetooth".
    case InterfaceSearch::Local: return interface_type_from_name(name);
    case InterfaceSearch::Ethernet: return QStringLiteral("Ethernet");
    case InterfaceSearch::Wlan: return QStringLiteral("WLAN");
    case InterfaceSearch::Bluetooth: return QStringLiteral("Bluetooth");
    }
    return QStringLiteral("Local");
}

QString search_failure_prefix(InterfaceSearch search)
{
    switch (search) {
    case InterfaceSearch::Local: return QStringLiteral("Error getting local interfaces: ");
    case InterfaceSearch::Ethernet: return QStringLiteral("Error getting ethernet interfaces: ");
    case InterfaceSearch::Wlan: return QStringLiteral("Error getting WLAN interfaces: ");
    case InterfaceSearch::Bluetooth: return QStringLiteral("Error getting bluetooth interfaces: ");
    }
    return QString();
}

QString interface_status_from_ip_output(const QString &output)
{
    // The test is case-sensitive, and empty output counts as "Down". The third status, "Unknown",
    // is not made here but by the caller when the program could not be run.
    return output.contains(QLatin1String("UP")) ? QStringLiteral("Active") : QStringLiteral("Down");
}

InterfaceListing list_host_interfaces()
{
    InterfaceListing listing;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    listing.reserve(interfaces.size());
    for (const QNetworkInterface &iface : interfaces) {
        ListedInterface listed;
        listed.name = iface.name();
        const QString hardware = iface.hardwareAddress();
        // Without a hardware address no link-layer entry is added, and link_layer_address_in then
        // answers "Unknown" for this interface.
        if (!hardware.isEmpty()) {
            ListedAddress link;
            link.family = ListedAddress::Family::LinkLayer;
            link.address = hardware;
            listed.entries.append(link);
        }
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            ListedAddress address;
            address.address = entry.ip().toString();
            // Addresses of other protocols, such as IPv6, keep the default family Other. They stay
            // in the listing, but append_search_records passes over them.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                address.family = ListedAddress::Family::IPv4;
                const QHostAddress netmask = entry.netmask();
                // A null netmask leaves the optional unset, so "no netmask given" stays distinct
                // from an empty text.
                if (!netmask.isNull())
                    address.netmask = netmask.toString();
            }
            listed.entries.append(address);
        }
        listing.append(listed);
    }
    return listing;
}

QString link_layer_address_in(const InterfaceListing &listing, const QString &name)
{
    for (const ListedInterface &iface : listing) {
        if (iface.name != name)
            continue;
        for (const ListedAddress &entry : iface.entries) {
            if (entry.family == ListedAddress::Family::LinkLayer)
                return entry.address;
        }
        // Only the first interface with this name is examined; if it has no link-layer entry, the
        // search ends here.
        break;
    }
    return QStringLiteral("Unknown");
}

void append_search_records(InterfaceSearch search, const InterfaceListing &listing, const InterfaceQuery &status_of,
                           const InterfaceQuery &mac_of, QList<InterfaceRecord> &records)
{
    for (const ListedInterface &iface : listing) {
        if (!search_chooses_interface(search, iface.name))
            continue;
        for (const ListedAddress &entry : iface.entries) {
            if (entry.family != ListedAddress::Family::IPv4)
                continue;
            InterfaceRecord record;
            record.name = iface.name;
            record.ip = entry.address;
            record.netmask = entry.netmask;
            record.type = search_record_type(search, iface.name);
            // Both queries run once per address, not per interface: two IPv4 addresses on "eth0"
            // mean two status and two mac queries. In the discovery thread each status query runs
            // the ip program and each mac query takes a new listing, so these values can be newer
            // than the name and address beside them.
            record.status = status_of(iface.name);
            record.mac = mac_of(iface.name);
            // Appending comes after both queries, so an exception from either one leaves no
            // half-filled record in the list.
            records.append(record);
        }
    }
}

bool merge_interface_record(QList<InterfaceRecord> &list, const InterfaceRecord &record)
{
    // Name and ip alone decide. When an "all" discovery delivers "eth0" from the local search and
    // again from the Ethernet search, the first record stays and the second is dropped, even if
    // its status, mac or netmask differs.
    for (const InterfaceRecord &existing : list) {
        if (existing.name == record.name && existing.ip == record.ip)
            return false;
    }
    list.append(record);
    return true;
}

} // namespace discovery
