// The rules of a discovery: which searches run, which interfaces they take, the records they build.
#pragma once

#include "discovery/interface_record.h"

#include <QList>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace discovery {

// The rules by which a discovery picks interfaces and builds its records, apart from the thread
// that runs them, so that they can be checked on any listing.

enum class InterfaceSearch { Local, Ethernet, Wlan, Bluetooth };

// The searches that a discovery of this type runs, in order; an unknown type runs none.
QVector<InterfaceSearch> searches_for_discovery_type(const QString &discovery_type);

// Whether the search takes the interface of this name. Kind words are plain substrings of the
// lower-case name, so any name containing "wl" is WLAN and any containing "bt" is Bluetooth.
bool search_chooses_interface(InterfaceSearch search, const QString &name);

// The kind that a name gives: "Ethernet", "WLAN", "Bluetooth" or "Local", tested in that order.
QString interface_type_from_name(const QString &name);

// The `type` of the records a search builds for this name: its own kind, or for the local search
// the kind from the name.
QString search_record_type(InterfaceSearch search, const QString &name);

// The start of the line printed when a search fails, up to and including ": ".
QString search_failure_prefix(InterfaceSearch search);

// "Active" when the output of `ip link show dev NAME` holds "UP" anywhere, else "Down".
QString interface_status_from_ip_output(const QString &output);

// One address entry of an interface listing.
struct ListedAddress {
    enum class Family { IPv4, LinkLayer, Other };
    Family family = Family::Other;
    QString address;
    std::optional<QString> netmask; // IPv4 only, when the listing gives one
};

struct ListedInterface {
    QString name;
    QVector<ListedAddress> entries;
};

using InterfaceListing = QVector<ListedInterface>;

// A fresh listing of the host's interfaces in the order the system gives them. The link-layer
// address, where there is one, is the first entry of its interface.
InterfaceListing list_host_interfaces();

// The first link-layer address of the interface named exactly `name`, or "Unknown".
QString link_layer_address_in(const InterfaceListing &listing, const QString &name);

using InterfaceQuery = std::function<QString(const QString &name)>;

// Appends one record per IPv4 entry of every interface that the search chooses, in listing and
// entry order, asking status_of and then mac_of once per record. Records are appended as they are
// built, so those made before a failure (an exception from a query) stay in `records`.
void append_search_records(InterfaceSearch search, const InterfaceListing &listing, const InterfaceQuery &status_of,
                           const InterfaceQuery &mac_of, QList<InterfaceRecord> &records);

// Adds the record at the end of the list unless one with the same name and ip is there already;
// true when it was added.
bool merge_interface_record(QList<InterfaceRecord> &list, const InterfaceRecord &record);

} // namespace discovery
