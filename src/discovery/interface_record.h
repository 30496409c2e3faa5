// One IPv4 address of one host interface, as a discovery delivers it.
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// One IPv4 address of one host interface, as found by a discovery. The texts are English in
// both languages and are shown unchanged.
struct InterfaceRecord {
    QString name;
    QString ip;
    // None when the interface listing gave no netmask for the address.
    std::optional<QString> netmask;
    QString type;   // "Ethernet", "WLAN", "Bluetooth" or "Local"
    QString status; // "Active", "Down" or "Unknown"
    QString mac;    // the link-layer address, or "Unknown"

    bool operator==(const InterfaceRecord &other) const
    {
        return name == other.name && ip == other.ip && netmask == other.netmask && type == other.type &&
               status == other.status && mac == other.mac;
    }
    bool operator!=(const InterfaceRecord &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(InterfaceRecord)
