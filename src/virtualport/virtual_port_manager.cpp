// The manager's registry: tool detection, pair creation by socat or tty0tty, name allocation, listing.
#include "virtualport/virtual_port_manager.h"

#include "common/child_process.h"
#include "common/platform.h"
#include "virtualport/device_files.h"
#include "virtualport/port_connection.h"
#include "virtualport/tool_detection.h"
#include "virtualport/trace_output.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTime>

#include <thread>

#include <unistd.h>

using virtualport::plain_line;

namespace {

// Creates pairs of linked virtual serial ports and keeps them in maps keyed by device path. The
// constructor detects the tools once; create_virtual_port_pair then picks tty0tty or socat, and
// both ways end in register_pair, which enters the two ends together. The maps live in a shared
// state guarded by thread_lock, which the status, listing and counting methods take as well. Name
// allocation combines those maps with the system's port list and a check for devices held by
// running processes.
const QString kDefaultParams = QStringLiteral("9600,N,8,1");

// Longest wait for another copy of the tool that is making a pair in the same folder.
const int kFolderLockWaitMs = 10000;

// Describes one end of a pair: partner is the other end's path and partner_name its display name.
// The process is null for a tty0tty pair, which has no child behind it.
VirtualPortRecordPtr make_record(const QString &name, const QString &com, const QString &partner,
                                 const QString &partner_name, const std::shared_ptr<ChildProcess> &process)
{
    auto record = std::make_shared<VirtualPortRecord>();
    record->name = name;
    record->com = com;
    record->params = kDefaultParams;
    record->pair_with = partner;
    record->pair_name = partner_name;
    record->process = process;
    return record;
}

} // namespace

VirtualPortManager::VirtualPortManager()
    : VirtualPortManager(VirtualPortPlaces {virtual_device_folder(), {}})
{
}

VirtualPortManager::VirtualPortManager(VirtualPortPlaces places)
    : places_(std::move(places))
    , shared_(std::make_shared<Shared>())
{
    // The default must be in place before detection, since check_tty0tty looks for tnt devices in
    // this very folder.
    if (places_.device_folder.isEmpty())
        places_.device_folder = QStringLiteral("/dev");
    if (IS_LINUX) {
        socat_path_ = find_socat();
        tty0tty_available_ = check_tty0tty();
        debug_print(QStringLiteral("Socat path: %1").arg(socat_path_ ? *socat_path_ : virtualport::absent_word()));
        debug_print(QStringLiteral("tty0tty available: %1").arg(virtualport::flag_word(tty0tty_available_)));
    }
}

VirtualPortManager::~VirtualPortManager()
{
    end_everything_quietly();
}

void VirtualPortManager::debug_print(const QString &msg) const
{
    if (shared_->debug_enabled.load())
        plain_line(virtualport::trace_text(QTime::currentTime(), msg));
}

std::optional<QString> VirtualPortManager::find_socat() const
{
    const QString path = find_socat_on_path();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool VirtualPortManager::check_tty0tty() const
{
    // An exception during detection counts as tty0tty being absent, so it cannot abort the
    // constructor.
    try {
        return check_tty0tty_in(places_.device_folder);
    } catch (...) {
        return false;
    }
}

bool VirtualPortManager::is_available() const
{
    return socat_path_.has_value() || tty0tty_available_;
}

// An unknown port yields a default status, and the lookup adds no entry to the map.
PortStatus VirtualPortManager::get_port_status(const QString &port_name) const
{
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    return shared_->port_status.value(port_name, PortStatus {});
}

// Overwrites just the values that are given and creates the entry if the port has none. Counts are
// totals, not increments: passing a send_count of 5 twice leaves 5, not 10, and an empty optional
// keeps the stored value.
void VirtualPortManager::update_port_status(const QString &port_name, std::optional<bool> connected,
                                            std::optional<qint64> send_count, std::optional<qint64> receive_count)
{
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    PortStatus &status = shared_->port_status[port_name];
    if (connected)
        status.connected = *connected;
    if (send_count)
        status.send_count = *send_count;
    if (receive_count)
        status.receive_count = *receive_count;
}

QString VirtualPortManager::device_path(const QString &name) const
{
    return places_.device_folder + QLatin1Char('/') + name;
}

QList<VirtualPortRecordPtr> VirtualPortManager::create_virtual_port_pair(const QString &com1, const QString &com2,
                                                                        const QString &name_prefix)
{
    const QString first = com1.isEmpty() ? device_path(QStringLiteral("ttyV0")) : com1;
    const QString second = com2.isEmpty() ? device_path(QStringLiteral("ttyV1")) : com2;
    if (!is_available()) {
        plain_line(QStringLiteral("Error: Cannot find virtual serial tool (socat or tty0tty)"));
        return {};
    }
    // tty0tty wins when both tools are present, and the requested paths are then ignored, because
    // its device files already exist under fixed names.
    if (tty0tty_available_)
        return _create_with_tty0tty(name_prefix);
    // Reached only with a socat path: is_available() was true and tty0tty is absent.
    // _create_with_socat relies on this when it dereferences socat_path_.
    return _create_with_socat(first, second, name_prefix);
}

// Chooses two link paths, clears leftovers, starts one socat that serves both ends, and registers
// the pair once both links are seen to lead to that process's ptys. Every failure gives an empty
// list.
QList<VirtualPortRecordPtr> VirtualPortManager::_create_with_socat(const QString &com1_in, const QString &com2_in,
                                                                  const QString &name_prefix)
{
    // Declared outside the try block so that the handler can still reach a child that was started
    // before the exception.
    std::shared_ptr<ChildProcess> child;
    try {
        // Another copy choosing names in the same folder waits until this pair stands, and then
        // finds its links held.
        const FolderLock lock(places_.device_folder, kFolderLockWaitMs);
        // The names used from here on may differ from the requested ones. They are chosen with the
        // folder lock held, and the lock lasts until the function returns, so choice, creation and
        // registration form one step for other copies that take it.
        const auto names = find_available_port_names(com1_in, com2_in);
        const QString com1 = names.first;
        const QString com2 = names.second;

        for (const QString &path : {com1, com2}) {
            // A leftover of an earlier run goes (a dangling link, a link to a pty nobody holds, a file),
            // so that socat can make its own; a path someone holds was not chosen.
            if (exists_following_links(path) || is_symlink(path))
                ::unlink(path.toLocal8Bit().constData());
        }

        const QStringList argv = {*socat_path_, QStringLiteral("-d"), QStringLiteral("-d"),
                                  QStringLiteral("pty,raw,echo=0,link=") + com1,
                                  QStringLiteral("pty,raw,echo=0,link=") + com2};
        plain_line(QStringLiteral("Execute command: ") + argv.join(QLatin1Char(' ')));
        child = ChildProcess::start(argv);

        // socat makes its ptys and links some time after it starts; checking at once would find
        // them missing. The calling thread sleeps for this second with the folder lock held.
        std::this_thread::sleep_for(std::chrono::seconds(1));

        // Both links must lead to the ptys of this very socat: a link that someone replaced in the
        // meantime is not this pair's device.
        const std::set<dev_t> ptys = ptys_held_by(child->pid());
        if (!(leads_to_one_of(com1, ptys) && leads_to_one_of(com2, ptys))) {
            plain_line(QStringLiteral("Device creation failed"));
            // The child may still be running although the pair failed. Keeping it here preserves
            // the manager's handle on it, as it never enters socat_processes.
            unrecorded_children_.append(child);
            return {};
        }
        return register_pair(name_prefix, com1, com2, child, &ptys);
    } catch (const std::exception &error) {
        plain_line(QStringLiteral("Create with socat failed: ") + QString::fromUtf8(error.what()));
        if (child)
            unrecorded_children_.append(child);
        return {};
    }
}

// Common last step of both ways of creation. A socat pair passes its child and the set of its
// ptys; a tty0tty pair passes null for both. The set is used only during the call, so a pointer to
// the caller's local is enough.
QList<VirtualPortRecordPtr> VirtualPortManager::register_pair(const QString &name_prefix, const QString &com1,
                                                              const QString &com2,
                                                              const std::shared_ptr<ChildProcess> &child,
                                                              const std::set<dev_t> *ptys)
{
    // A socat pair's devices are reached through its links, each checked to be one of its ptys;
    // tty0tty's are device files themselves, and a link in their place is not followed.
    const DeviceAccess access = device_access();
    // Access is set before the maps are touched, so an exception here leaves no half-registered
    // pair, and the caller's handler takes care of the child.
    secure_device(com1, access, ptys != nullptr, ptys);
    secure_device(com2, access, ptys != nullptr, ptys);

    // With the prefix "P" at 14:05:09 the ends are named "P A 140509" and "P B 140509". Two pairs
    // made within the same second can share names, so the maps are keyed by path instead.
    const QString time = QTime::currentTime().toString(QStringLiteral("HHmmss"));
    const QString name_a = name_prefix + QStringLiteral(" A ") + time;
    const QString name_b = name_prefix + QStringLiteral(" B ") + time;
    auto a = make_record(name_a, com1, com2, name_b, child);
    auto b = make_record(name_b, com2, com1, name_a, child);
    {
        // Both ends go in under one hold of the lock, so another thread sees the whole pair or
        // nothing of it.
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        shared_->virtual_ports.insert(com1, a);
        shared_->virtual_ports.insert(com2, b);
        if (child) {
            // One process stands under both paths, so either end leads to it. Code that walks this
            // map meets the same child twice.
            shared_->socat_processes.insert(com1, child);
            shared_->socat_processes.insert(com2, child);
        }
        shared_->port_status.insert(com1, PortStatus {});
        shared_->port_status.insert(com2, PortStatus {});
    }
    plain_line(QStringLiteral("Virtual serial pair created: %1 <-> %2").arg(com1, com2));
    return {a, b};
}

// Takes the first two tnt devices, in sorted order, that no registered port uses. With tnt0 to
// tnt3 present and tnt0 and tnt1 registered, the new pair is tnt2 and tnt3. No process is started.
QList<VirtualPortRecordPtr> VirtualPortManager::_create_with_tty0tty(const QString &name_prefix)
{
    try {
        const QStringList devices = tnt_devices_in(places_.device_folder);
        if (devices.size() < 2) {
            plain_line(QStringLiteral("Insufficient tty0tty devices"));
            return {};
        }
        const QString tnt_prefix = device_path(QStringLiteral("tnt"));
        QSet<QString> used;
        {
            // The registry is copied into a set first, so the lock is not held while the device
            // list is filtered.
            std::lock_guard<std::mutex> guard(shared_->thread_lock);
            for (const auto &entry : shared_->virtual_ports) {
                if (entry.second->com.startsWith(tnt_prefix))
                    used.insert(entry.second->com);
            }
        }
        QStringList free_devices;
        for (const QString &device : devices) {
            if (!used.contains(device))
                free_devices << device;
        }
        if (free_devices.size() < 2) {
            plain_line(QStringLiteral("No available tty0tty device pairs"));
            return {};
        }
        const QString com1 = free_devices.at(0);
        const QString com2 = free_devices.at(1);
        return register_pair(name_prefix, com1, com2, nullptr, nullptr);
    } catch (const std::exception &error) {
        plain_line(QStringLiteral("Create with tty0tty failed: ") + QString::fromUtf8(error.what()));
        return {};
    }
}

// Returns the requested paths if both are free and the first is not a ttyV name; otherwise the
// lowest free ttyV pair. A request for ttyV6 therefore gets ttyV0 and ttyV1 when those are free.
// If one requested path is taken, both are replaced.
std::pair<QString, QString> VirtualPortManager::find_available_port_names(const QString &com1,
                                                                          const QString &com2) const
{
    // One snapshot serves the whole search, so the system's ports are not listed again for each
    // candidate; the running-process check is made afresh each time.
    const QSet<QString> used = get_all_used_ports();
    // Besides the listed and registered ports, a path that leads to a device of a running process
    // (the live pair of another window or another copy of the tool) is taken.
    const auto taken = [&used](const QString &path) {
        return used.contains(path) || belongs_to_a_running_process(path);
    };
    const QString ttyv = device_path(QStringLiteral("ttyV"));
    const auto lowest_free_pair = [&]() {
        // Steps by two, so pairs begin at an even number. If ttyV1 alone is taken, ttyV0 is passed
        // over too and the next candidates are ttyV2 and ttyV3.
        for (qint64 k = 0;; k += 2) {
            const QString a = ttyv + QString::number(k);
            const QString b = ttyv + QString::number(k + 1);
            if (!taken(a) && !taken(b))
                return std::make_pair(a, b);
        }
    };
    if (com1.startsWith(ttyv))
        return lowest_free_pair();
    if (taken(com1) || taken(com2))
        return lowest_free_pair();
    return {com1, com2};
}

QStringList VirtualPortManager::listed_serial_ports() const
{
    // A supplied lister replaces the system query entirely; the two results are not merged.
    if (places_.list_serial_ports)
        return places_.list_serial_ports();
    QStringList paths;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        paths << info.systemLocation();
    return paths;
}

QSet<QString> VirtualPortManager::get_all_used_ports() const
{
    QSet<QString> used;
    // The system listing is gathered before the lock is taken, so other threads are not held up by
    // it. Callers must not hold thread_lock themselves, as it is a plain mutex and is locked
    // below.
    for (const QString &path : listed_serial_ports())
        used.insert(path);
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    for (const auto &entry : shared_->virtual_ports)
        used.insert(entry.first);
    return used;
}

bool VirtualPortManager::is_port_in_use(const QString &port) const
{
    return get_all_used_ports().contains(port);
}

// Lines are collected under the lock and printed after it is released, so a slow standard output
// cannot stall threads that need the registry.
void VirtualPortManager::list_ports() const
{
    QStringList lines;
    lines << QString() << QStringLiteral("=== Current Virtual Ports ===");
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        for (const auto &entry : shared_->virtual_ports) {
            const VirtualPortRecord &record = *entry.second;
            lines << QStringLiteral("  %1: %2 (paired: %3)")
                         .arg(entry.first, record.name,
                              record.pair_with ? *record.pair_with : virtualport::absent_word());
        }
    }
    lines << QString(28, QLatin1Char('=')) << QString();
    for (const QString &line : lines)
        plain_line(line);
}

// The list is a snapshot, but its pointers refer to the live records. A record stays valid for the
// caller even after it leaves the registry, while its fields are no longer covered by the lock.
QList<VirtualPortRecordPtr> VirtualPortManager::records() const
{
    QList<VirtualPortRecordPtr> out;
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    for (const auto &entry : shared_->virtual_ports)
        out << entry.second;
    return out;
}

// All sizes are read under one lock, so they fit together. A first socat pair adds 2 each to
// virtual_ports, port_status and socat_processes; a tty0tty pair adds nothing to the last.
VirtualPortManager::MapSizes VirtualPortManager::map_sizes() const
{
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    return {shared_->virtual_ports.size(),  shared_->serial_connections.size(), shared_->port_status.size(),
            shared_->threads.size(),        shared_->thread_running.size(),     shared_->data_callbacks.size(),
            shared_->socat_processes.size()};
}
