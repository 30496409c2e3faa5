// Deleting a pair and closing every virtual port.
#include "common/child_process.h"
#include "virtualport/device_files.h"
#include "virtualport/monitor_thread.h"
#include "virtualport/port_connection.h"
#include "virtualport/trace_output.h"
#include "virtualport/virtual_port_manager.h"

#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

using Shared = VirtualPortManager::Shared;

// Steps 5 and 6: the monitors of the given end and of its partner (if registered) are stopped.
void stop_both_monitors(VirtualPortManager &manager, Shared &shared, const QString &port,
                        const std::optional<QString> &partner)
{
    manager.debug_print(QStringLiteral("Stopping monitor for %1").arg(port));
    manager.stop_monitor(port);
    bool partner_registered = false;
    if (partner) {
        // The lock covers just the lookup and is released before stop_monitor runs, because
        // thread_lock is a plain std::mutex that one thread cannot take twice. A partner that has
        // no record is skipped.
        std::lock_guard<std::mutex> guard(shared.thread_lock);
        partner_registered = shared.virtual_ports.contains(*partner);
    }
    if (partner_registered) {
        manager.debug_print(QStringLiteral("Stopping monitor for paired port: %1").arg(*partner));
        manager.stop_monitor(*partner);
    }
}

// Step 9 a to e: the termination signal, up to 3 s, then the kill signal and up to 1 s more.
void end_socat_child(const VirtualPortManager &manager, ChildProcess &child, const QString &com)
{
    // An exception from a signal or a wait, or the one thrown below, ends here as a trace line, so
    // the caller still goes on to remove the link and the records when the child could not be
    // ended.
    try {
        manager.debug_print(QStringLiteral("Terminating socat process for %1, PID: %2").arg(com).arg(child.pid()));
        child.send_signal(SIGTERM);
        manager.debug_print(QStringLiteral("Sent terminate signal"));
        // A child that ends within 3 s takes the early return and gets no SIGKILL. One that
        // ignores SIGTERM holds the caller for up to 3 + 1 = 4 s.
        if (child.wait_for_end(std::chrono::seconds(3))) {
            manager.debug_print(QStringLiteral("Process terminated gracefully"));
            return;
        }
        manager.debug_print(QStringLiteral("Process didn't terminate, killing..."));
        child.send_signal(SIGKILL);
        if (!child.wait_for_end(std::chrono::seconds(1)))
            throw std::runtime_error(QStringLiteral("process %1 did not end within 1 second after the kill signal")
                                         .arg(child.pid())
                                         .toStdString());
        manager.debug_print(QStringLiteral("Process killed"));
    } catch (const std::exception &error) {
        manager.debug_print(QStringLiteral("Error terminating socat process: ") + QString::fromUtf8(error.what()));
    }
}

// Step 12: the given end's link goes; a link whose target has gone (socat killed) goes as well,
// so that no dead link stays. A device that is not a link stays.
void unlink_device_link(const VirtualPortManager &manager, const QString &com)
{
    // The link itself is tested before its target: a dangling link looks absent to a check that
    // follows links and would otherwise be left behind.
    const bool link = is_symlink(com);
    if (!link) {
        if (exists_following_links(com))
            manager.debug_print(QStringLiteral("%1 is not a symlink, skipping unlink").arg(com));
        return;
    }
    manager.debug_print(QStringLiteral("Unlinking %1").arg(com));
    // unlink removes the link's own directory entry and leaves its target alone. A failure is only
    // traced, so the records still go afterwards.
    if (::unlink(com.toLocal8Bit().constData()) == 0)
        manager.debug_print(QStringLiteral("Unlinked %1").arg(com));
    else
        manager.debug_print(QStringLiteral("Error unlinking %1: [Errno %2] %3")
                                .arg(com)
                                .arg(errno)
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

// Steps 13 and 14: both records and both status records leave the registry.
void forget_pair(const VirtualPortManager &manager, Shared &shared, const QString &port,
                 const std::optional<QString> &partner)
{
    // Noted under the lock so that the trace line can be written after the lock is released.
    bool partner_removed = false;
    {
        std::lock_guard<std::mutex> guard(shared.thread_lock);
        shared.virtual_ports.remove(port);
        if (partner && shared.virtual_ports.contains(*partner)) {
            shared.virtual_ports.remove(*partner);
            partner_removed = true;
        }
        shared.changed.notify_all();
    }
    manager.debug_print(QStringLiteral("Removed %1 from virtual_ports").arg(port));
    if (partner_removed)
        manager.debug_print(QStringLiteral("Removed %1 from virtual_ports").arg(*partner));
    std::lock_guard<std::mutex> guard(shared.thread_lock);
    shared.port_status.remove(port);
    if (partner)
        shared.port_status.remove(*partner);
}

} // namespace

// Returns false when the name has no record. Past that check, a child that would not end or a link
// that would not go is only traced, and the result is still true. The call blocks its thread:
// pauses of 300 ms and 500 ms plus up to 4 s for a stubborn child make about 4.8 s, besides the
// time the monitors take to stop.
bool VirtualPortManager::delete_virtual_port(const QString &port_name)
{
    debug_print(QStringLiteral("=== DELETE VIRTUAL PORT START: %1 ===").arg(port_name));
    VirtualPortRecordPtr record;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        // value gives an empty pointer for an unknown name, where operator[] would add an entry
        // for it.
        record = shared_->virtual_ports.value(port_name);
    }
    if (!record) {
        debug_print(QStringLiteral("Error: Port %1 does not exist").arg(port_name));
        return false;
    }
    const QString com = record->com;
    const std::optional<QString> partner = record->pair_with;
    debug_print(QStringLiteral("Deleting port: %1 (%2), paired with: %3")
                    .arg(port_name, com, partner.value_or(virtualport::absent_word())));

    stop_both_monitors(*this, *shared_, port_name, partner);

    debug_print(QStringLiteral("Waiting for threads to exit..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        shared_->serial_connections.remove(port_name);
        if (partner)
            shared_->serial_connections.remove(*partner);
        // This map is searched by com, the device path, not by port_name. The copied shared
        // pointer keeps the child object alive after its entry is removed.
        child = shared_->socat_processes.value(com);
    }

    if (child) {
        end_socat_child(*this, *child, com);
        // The lock is taken only after the child has been dealt with, so a wait of up to 4 s does
        // not hold up other threads that need the shared state.
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        shared_->socat_processes.remove(com);
        if (partner)
            shared_->socat_processes.remove(*partner);
    }

    debug_print(QStringLiteral("Waiting for process to exit..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The closed handles, the monitor threads and the callbacks of both ends were dropped by the
    // stops above; nothing of them is referenced any more.
    debug_print(QStringLiteral("Garbage collection performed"));

    // The link goes after the child has been signalled and waited for, so a link still present
    // here is one that socat did not remove itself.
    unlink_device_link(*this, com);
    forget_pair(*this, *shared_, port_name, partner);
    debug_print(QStringLiteral("=== DELETE VIRTUAL PORT COMPLETED: %1 ===").arg(com));
    return true;
}

void VirtualPortManager::close_all()
{
    debug_print(QStringLiteral("=== CLOSE ALL START ==="));
    std::vector<QString> ports;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        // keys returns a copy, so the loop below can stop monitors without holding the lock and is
        // not disturbed if the registry changes meanwhile.
        ports = shared_->virtual_ports.keys();
    }
    for (const QString &port : ports) {
        debug_print(QStringLiteral("Stopping monitor for %1").arg(port));
        stop_monitor(port);
    }

    debug_print(QStringLiteral("Waiting for all threads to exit..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<std::pair<QString, std::shared_ptr<ChildProcess>>> children;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        // Copying the entries copies their shared pointers too, which keeps the raw pointers in
        // treated valid until this function returns.
        children = shared_->socat_processes.entries();
    }
    QSet<ChildProcess *> treated;
    for (const auto &entry : children) {
        debug_print(QStringLiteral("Terminating socat process for %1").arg(entry.first));
        ChildProcess *child = entry.second.get();
        // One child stands under both ends of its pair: it is signalled once.
        if (!child || treated.contains(child))
            continue;
        // Marked before the attempt, so a child that throws is not tried again under its other
        // end.
        treated.insert(child);
        try {
            if (child->has_ended())
                continue;
            child->send_signal(SIGTERM);
            // The children are handled one after another: three that ignore SIGTERM take about 3
            // s. No wait follows SIGKILL here.
            if (!child->wait_for_end(std::chrono::seconds(1)))
                child->send_signal(SIGKILL);
        } catch (const std::exception &error) {
            debug_print(QStringLiteral("Error terminating process: ") + QString::fromUtf8(error.what()));
        }
    }

    std::vector<std::shared_ptr<MonitorThread>> monitors;
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        // The monitors are copied out before threads is cleared, so release can run without the
        // lock and on objects that still exist.
        for (const auto &entry : shared_->threads)
            monitors.push_back(entry.second);
        shared_->virtual_ports.clear();
        shared_->serial_connections.clear();
        shared_->threads.clear();
        shared_->data_callbacks.clear();
        shared_->port_status.clear();
        shared_->socat_processes.clear();
        shared_->thread_running.clear();
        shared_->changed.notify_all();
    }
    for (const auto &monitor : monitors)
        monitor->release();
    debug_print(QStringLiteral("=== CLOSE ALL COMPLETED ==="));
}

// Writes no trace lines itself and swallows what a child's signals and waits throw. The order is
// what lets monitors finish: their flags are cleared, then the handles are closed, and only then
// are they waited for.
void VirtualPortManager::end_everything_quietly()
{
    std::vector<std::shared_ptr<PortConnection>> connections;
    std::vector<std::shared_ptr<MonitorThread>> monitors;
    // Children kept outside the registry are taken over first, and the member list is emptied so
    // that a second call does not signal them again.
    QList<std::shared_ptr<ChildProcess>> children = unrecorded_children_;
    unrecorded_children_.clear();
    {
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        for (auto &entry : shared_->virtual_ports.entries()) {
            if (entry.second->serial)
                connections.push_back(entry.second->serial);
        }
        for (const auto &entry : shared_->threads)
            monitors.push_back(entry.second);
        for (const auto &entry : shared_->socat_processes) {
            // A child recorded under both ends of a pair is the same pointer twice, so two entries
            // add one item.
            if (!children.contains(entry.second))
                children << entry.second;
        }
        for (auto &entry : shared_->thread_running.entries())
            shared_->thread_running[entry.first] = false;
        shared_->changed.notify_all();
    }
    for (const auto &connection : connections)
        connection->close_quietly();
    {
        // A monitor that saw its flag cleared waits for its handle's close.
        std::lock_guard<std::mutex> guard(shared_->thread_lock);
        shared_->changed.notify_all();
    }
    for (const auto &monitor : monitors) {
        // The result is not used: a monitor still running after 200 ms is released all the same.
        // Four monitors cost at most about 0.8 s.
        monitor->wait_finished(std::chrono::milliseconds(200));
        monitor->release();
    }
    for (const auto &child : children) {
        try {
            // If send_signal returns false, both the wait and the kill are skipped. Otherwise a
            // child takes at most about 2 s, one for each signal.
            if (child->send_signal(SIGTERM) && !child->wait_for_end(std::chrono::seconds(1))) {
                child->send_signal(SIGKILL);
                child->wait_for_end(std::chrono::seconds(1));
            }
        } catch (const std::exception &) {
        }
    }
    std::lock_guard<std::mutex> guard(shared_->thread_lock);
    shared_->threads.clear();
    shared_->thread_running.clear();
    shared_->data_callbacks.clear();
    shared_->serial_connections.clear();
}
