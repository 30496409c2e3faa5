// The discovery worker: one thread that lists the host's interfaces of one kind.
#include "discovery/network_interface_discovery_thread.h"

#include "common/child_process.h"

#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

// Diagnostic lines go to standard output whole, even with other threads printing.
void print_line(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

NetworkInterfaceDiscoveryThread::NetworkInterfaceDiscoveryThread(const QString &type, QObject *parent)
    : QThread(parent)
    , discovery_type(type)
{
    static const int registered = qRegisterMetaType<InterfaceRecord>("InterfaceRecord");
    Q_UNUSED(registered)
}

NetworkInterfaceDiscoveryThread::~NetworkInterfaceDiscoveryThread()
{
    running.store(false);
    wait();
}

QList<InterfaceRecord> NetworkInterfaceDiscoveryThread::get_local_interfaces()
{
    return search(discovery::InterfaceSearch::Local);
}

QList<InterfaceRecord> NetworkInterfaceDiscoveryThread::get_ethernet_interfaces()
{
    return search(discovery::InterfaceSearch::Ethernet);
}

QList<InterfaceRecord> NetworkInterfaceDiscoveryThread::get_wlan_interfaces()
{
    return search(discovery::InterfaceSearch::Wlan);
}

QList<InterfaceRecord> NetworkInterfaceDiscoveryThread::get_bluetooth_interfaces()
{
    return search(discovery::InterfaceSearch::Bluetooth);
}

QString NetworkInterfaceDiscoveryThread::get_interface_type(const QString &name)
{
    return discovery::interface_type_from_name(name);
}

QString NetworkInterfaceDiscoveryThread::get_interface_status(const QString &name)
{
    // An argument vector, not a shell: the name reaches ip as one argument whatever it holds, and
    // after "dev", so that a link named like one of ip's words ("up", "dev", "help") is read as a
    // name. No time limit; the child is reaped whatever its exit status, and its standard error is
    // dropped.
    QByteArray output;
    if (!run_program_output(QStringLiteral("ip"),
                            {QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dev"), name}, &output))
        return QStringLiteral("Unknown");
    return discovery::interface_status_from_ip_output(QString::fromLocal8Bit(output));
}

QString NetworkInterfaceDiscoveryThread::get_interface_mac(const QString &name)
{
    return discovery::link_layer_address_in(discovery::list_host_interfaces(), name);
}

QList<InterfaceRecord> NetworkInterfaceDiscoveryThread::search(discovery::InterfaceSearch kind)
{
    QList<InterfaceRecord> records;
    try {
        const discovery::InterfaceListing listing = discovery::list_host_interfaces();
        discovery::append_search_records(
            kind, listing, [this](const QString &name) { return get_interface_status(name); },
            [this](const QString &name) { return get_interface_mac(name); }, records);
    } catch (const std::exception &error) {
        print_line(discovery::search_failure_prefix(kind) + QString::fromUtf8(error.what()));
    } catch (...) {
        print_line(discovery::search_failure_prefix(kind) + QStringLiteral("unknown error"));
    }
    return records;
}

void NetworkInterfaceDiscoveryThread::run()
{
    try {
        QList<InterfaceRecord> records;
        for (const discovery::InterfaceSearch kind : discovery::searches_for_discovery_type(discovery_type)) {
            switch (kind) {
            case discovery::InterfaceSearch::Local: records += get_local_interfaces(); break;
            case discovery::InterfaceSearch::Ethernet: records += get_ethernet_interfaces(); break;
            case discovery::InterfaceSearch::Wlan: records += get_wlan_interfaces(); break;
            case discovery::InterfaceSearch::Bluetooth: records += get_bluetooth_interfaces(); break;
            }
        }
        for (const InterfaceRecord &record : qAsConst(records)) {
            if (!running.load())
                break;
            emit interface_found(record);
            QThread::msleep(10);
        }
    } catch (const std::exception &error) {
        print_line(QStringLiteral("Interface discovery error: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        print_line(QStringLiteral("Interface discovery error: unknown error"));
    }
    emit discovery_finished();
}
