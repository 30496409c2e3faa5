// The virtual port manager: the registry of virtual serial pairs, their ports, monitors and socat children.
#pragma once

#include "virtualport/ordered_map.h"
#include "virtualport/virtual_port_types.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <sys/types.h>

class ChildProcess;
class PortConnection;

// Receives the bytes that a monitor read: (device path, bytes, "receive"). Called on the monitor's
// thread with no lock held; it must hand the bytes on without waiting for the GUI thread.
using PortDataCallback = std::function<void(const QString &, const QByteArray &, const QString &)>;

// Where the manager finds its devices and how it lists the host's serial ports.
struct VirtualPortPlaces {
    // Folder of the ttyV links and the tnt devices.
    QString device_folder;
    // The device paths that the serial-port library lists; the real listing when empty.
    std::function<QStringList()> list_serial_ports;
};

// The registry of virtual serial pairs, made by socat or taken from tty0tty, with their open
// ports, monitor threads and socat children. A plain class without widgets: it reports failures by
// its results and by lines on standard output, and is used from the GUI thread; only the monitor
// threads it starts run elsewhere.
class VirtualPortManager
{
public:
    // Looks for socat and tty0tty at once, in the folder virtual_device_folder().
    VirtualPortManager();
    explicit VirtualPortManager(VirtualPortPlaces places);
    // Ends whatever close_all has not: monitors, ports and children (silently).
    ~VirtualPortManager();
    VirtualPortManager(const VirtualPortManager &) = delete;
    VirtualPortManager &operator=(const VirtualPortManager &) = delete;

    // One monitor thread: the std::thread and whether its body has returned.
    struct MonitorThread;
    // Everything that monitor threads share with the manager; they keep it alive, so a thread
    // left to end by itself never uses a destroyed object.
    struct Shared {
        std::mutex thread_lock;
        // Notified (under thread_lock) whenever a run flag, a record's handle or the registry
        // changes: a monitor without an open handle waits on it instead of polling.
        std::condition_variable changed;
        OrderedMap<QString, VirtualPortRecordPtr> virtual_ports;
        OrderedMap<QString, std::shared_ptr<PortConnection>> serial_connections;
        OrderedMap<QString, PortStatus> port_status;
        OrderedMap<QString, std::shared_ptr<MonitorThread>> threads;
        OrderedMap<QString, bool> thread_running;
        OrderedMap<QString, PortDataCallback> data_callbacks;
        OrderedMap<QString, std::shared_ptr<ChildProcess>> socat_processes;
        std::atomic<bool> debug_enabled {true};
    };

    // ---- registry and creation ----
    void debug_print(const QString &msg) const;
    std::optional<QString> find_socat() const;
    bool check_tty0tty() const;
    bool is_available() const;
    PortStatus get_port_status(const QString &port_name) const;
    void update_port_status(const QString &port_name, std::optional<bool> connected = std::nullopt,
                            std::optional<qint64> send_count = std::nullopt,
                            std::optional<qint64> receive_count = std::nullopt);
    // Empty texts stand for the defaults "{folder}/ttyV0", "{folder}/ttyV1" and "Virtual Serial".
    // The two new records, first end first, or an empty list on failure.
    QList<VirtualPortRecordPtr> create_virtual_port_pair(const QString &com1 = QString(), const QString &com2 = QString(),
                                                         const QString &name_prefix = QStringLiteral("Virtual Serial"));
    std::pair<QString, QString> find_available_port_names(const QString &com1, const QString &com2) const;
    QSet<QString> get_all_used_ports() const;
    bool is_port_in_use(const QString &port) const;
    void list_ports() const;

    // ---- I/O and monitoring ----
    bool open_port(const QString &port_name);
    LineSettings _parse_serial_params(const QString &params_str) const;
    void close_port(const QString &port_name);
    bool start_monitor(const QString &port_name, PortDataCallback callback = PortDataCallback());
    void stop_monitor(const QString &port_name);
    bool send_data(const QString &port_name, const QByteArray &data);
    std::optional<PortStatistics> get_statistics(const QString &port_name) const;
    // Why the last send_data that failed did, as its line said it ("Serial /dev/ttyV0 not open").
    QString last_send_error() const { return last_send_error_; }

    // ---- deletion and shutdown ----
    bool delete_virtual_port(const QString &port_name);
    void close_all();

    // ---- for the tab and for tests ----
    // "{folder}/{name}", e.g. "/dev/ttyV0".
    QString device_path(const QString &name) const;
    const QString &device_folder() const { return places_.device_folder; }
    const std::optional<QString> &socat_path() const { return socat_path_; }
    bool tty0tty_available() const { return tty0tty_available_; }
    // The registered records in registry order.
    QList<VirtualPortRecordPtr> records() const;
    // How many entries each map holds (for checks that a pair left nothing behind).
    struct MapSizes {
        size_t virtual_ports, serial_connections, port_status, threads, thread_running, data_callbacks,
            socat_processes;
        size_t total() const
        {
            return virtual_ports + serial_connections + port_status + threads + thread_running + data_callbacks +
                   socat_processes;
        }
    };
    MapSizes map_sizes() const;
    bool monitor_running(const QString &port_name) const;

private:
    QList<VirtualPortRecordPtr> _create_with_socat(const QString &com1, const QString &com2, const QString &name_prefix);
    QList<VirtualPortRecordPtr> _create_with_tty0tty(const QString &name_prefix);
    // Both ways end here: the devices given to their owner and group (for socat, each checked to be
    // one of ptys), the records named and registered (with the socat child, if any).
    QList<VirtualPortRecordPtr> register_pair(const QString &name_prefix, const QString &com1, const QString &com2,
                                              const std::shared_ptr<ChildProcess> &child, const std::set<dev_t> *ptys);
    QStringList listed_serial_ports() const;
    // The body of a monitor thread (runs on that thread).
    static void _monitor_worker(std::shared_ptr<Shared> shared, const QString &port_name);
    // Ends the children of failed creations and everything close_all did not reach.
    void end_everything_quietly();

    VirtualPortPlaces places_;
    std::shared_ptr<Shared> shared_;
    std::optional<QString> socat_path_;
    bool tty0tty_available_ = false;
    // Children of creations that failed after socat had started; not in the registry, ended with the manager.
    QList<std::shared_ptr<ChildProcess>> unrecorded_children_;
    QString last_send_error_;
};
