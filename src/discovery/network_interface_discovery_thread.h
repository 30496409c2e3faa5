// The discovery worker: one thread that lists the host's interfaces of one kind.
#pragma once

#include "discovery/interface_record.h"
#include "discovery/interface_search.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

// Lists the host's own interfaces of one kind on a thread of its own, one record per IPv4
// address, and hands them over one by one. One worker serves one discovery; it is never restarted.
class NetworkInterfaceDiscoveryThread : public QThread
{
    Q_OBJECT

public:
    explicit NetworkInterfaceDiscoveryThread(const QString &discovery_type = QStringLiteral("all"),
                                             QObject *parent = nullptr);
    // Stops the run and waits for it, so that a worker is never destroyed while it runs.
    ~NetworkInterfaceDiscoveryThread() override;

    // "all", "local", "ethernet", "wlan" or "bluetooth"; any other text runs no search.
    const QString discovery_type;
    // Cleared on the GUI thread to ask the run to stop; read between two emitted records.
    std::atomic<bool> running{true};

    // Each takes a fresh listing and returns the records of its search; a failure part-way is
    // printed and the records built until then are returned.
    virtual QList<InterfaceRecord> get_local_interfaces();
    virtual QList<InterfaceRecord> get_ethernet_interfaces();
    virtual QList<InterfaceRecord> get_wlan_interfaces();
    virtual QList<InterfaceRecord> get_bluetooth_interfaces();

    static QString get_interface_type(const QString &name);
    // "Active" or "Down" from the output of `ip link show dev NAME`; "Unknown" when ip cannot run.
    virtual QString get_interface_status(const QString &name);
    // The link-layer address from a fresh listing, or "Unknown".
    virtual QString get_interface_mac(const QString &name);

signals:
    void interface_found(const InterfaceRecord &record);
    void discovery_finished();

protected:
    void run() override;

private:
    QList<InterfaceRecord> search(discovery::InterfaceSearch kind);
};
