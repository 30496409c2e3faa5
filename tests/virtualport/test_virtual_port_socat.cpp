// Pairs made by a real socat in a folder of the test's own: names, the argument vector, leftovers,
// deletion by either end, a child that ignores the termination signal, close_all, and idle monitors
// that notice their device going away.
#include "test_main.h"
#include "vport_test_support.h"

#include "common/child_process.h"
#include "virtualport/virtual_port_manager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace vport_test;

namespace {

// The host's listing is replaced by an empty one, so the only names in use are those the manager
// itself has registered, and numbering starts at ttyV0.
VirtualPortPlaces places_in(const QString &folder)
{
    VirtualPortPlaces places;
    places.device_folder = folder;
    places.list_serial_ports = [] { return QStringList(); };
    return places;
}

// stat follows the link that socat makes, so this is the mode of the pty behind it and not that of
// the link.
int mode_of(const QString &path)
{
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return info.st_mode & 07777;
}

// lstat looks at the path itself, so a dangling link still counts. QFileInfo::exists follows the
// link and would call it absent, which is why the tests that look for leftover links need this
// function.
bool is_link(const QString &path)
{
    struct stat info {};
    return ::lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A child in state Z has ended but nobody has collected its exit status. Zero after a deletion
// shows that the manager waited for its children as well as signalling them.
int zombie_children()
{
    int n = 0;
    for (const ChildInfo &child : child_processes())
        n += child.state == 'Z' ? 1 : 0;
    return n;
}

} // namespace

// The tests watch three things at once: the registry through map_sizes, the child through its pid,
// and the links in the folder. Some run the system's socat, others put a program of their own
// under that name first on PATH. Such a PATH change must precede the manager, which looks the tool
// up when it is constructed, and a variable meant for the child must be set before the pair is
// created, since the child takes its environment at its start.
class TestVirtualPortSocat : public QObject
{
    Q_OBJECT

private slots:
    void pairs_names_and_reuse();
    void leftovers_removed_before_start();
    void delete_by_second_end();
    void child_ignoring_terminate_is_killed();
    void close_all_signals_each_child_once();
    void failed_creation_leaves_no_child_behind();
    void idle_monitor_notices_its_device_going_data();
    void idle_monitor_notices_its_device_going();
};

void TestVirtualPortSocat::pairs_names_and_reuse()
{
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    VirtualPortManager manager(places_in(folder.path()));
    QVERIFY(manager.socat_path().has_value());
    StdoutCapture out;

    const auto first = manager.create_virtual_port_pair(QString(), QString(), QStringLiteral("Bench"));
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0]->com, v + "0");
    QCOMPARE(first[1]->com, v + "1");
    QVERIFY(first[0]->process);
    // Both ends hold the same process object. The process map still has one entry for each end, so
    // one pair gives a size of 2 with a single child running.
    QCOMPARE(first[0]->process, first[1]->process);
    const QStringList argv = {*manager.socat_path(), "-d", "-d", "pty,raw,echo=0,link=" + v + "0",
                              "pty,raw,echo=0,link=" + v + "1"};
    // Read from the running process and not from the log line, so it shows how the arguments
    // really were split. Each link option has to arrive as one argument, with its commas.
    QCOMPARE(process_arguments(first[0]->process->pid()), argv);
    QCOMPARE(out.lines(), QStringList({QStringLiteral("Execute command: ") + argv.join(' '),
                                       QStringLiteral("Virtual serial pair created: %1 <-> %2").arg(v + "0", v + "1")}));
    QVERIFY(is_link(v + "0") && is_link(v + "1"));
    QCOMPARE(mode_of(v + "0"), int(expected_device_access().mode));
    QCOMPARE(mode_of(v + "1"), int(expected_device_access().mode));
    const auto sizes = manager.map_sizes();
    QCOMPARE(sizes.virtual_ports, size_t(2));
    QCOMPARE(sizes.socat_processes, size_t(2));
    QCOMPARE(sizes.port_status, size_t(2));

    const auto second = manager.create_virtual_port_pair();
    QCOMPARE(second.size(), 2);
    // The first pair is registered, though the injected listing is empty, so the registry alone
    // must keep 0/1 from being handed out twice.
    QCOMPARE(second[0]->com, v + "2");
    QCOMPARE(second[1]->com, v + "3");
    QVERIFY(second[0]->name.startsWith(QStringLiteral("Virtual Serial A ")));

    // Noted before the deletion, which ends the process; the pid is needed afterwards to find it
    // in the log and to show that it is gone.
    const qint64 first_pid = first[0]->process->pid();
    out.reset();
    QVERIFY(manager.delete_virtual_port(v + "0"));
    // The order matters as much as the words: the monitors of both ends are stopped and waited for
    // before the child is signalled, and the registry entries go last. Although both ends refer to
    // the child, it is terminated once.
    const QStringList expected = {
        QStringLiteral("=== DELETE VIRTUAL PORT START: %1 ===").arg(v + "0"),
        QStringLiteral("Deleting port: %1 (%1), paired with: %2").arg(v + "0", v + "1"),
        QStringLiteral("Stopping monitor for %1").arg(v + "0"),
        QStringLiteral("[%1] Stopping monitor...").arg(v + "0"),
        QStringLiteral("[%1] Stop monitor completed").arg(v + "0"),
        QStringLiteral("Stopping monitor for paired port: %1").arg(v + "1"),
        QStringLiteral("[%1] Stopping monitor...").arg(v + "1"),
        QStringLiteral("[%1] Stop monitor completed").arg(v + "1"),
        QStringLiteral("Waiting for threads to exit..."),
        QStringLiteral("Terminating socat process for %1, PID: %2").arg(v + "0").arg(first_pid),
        QStringLiteral("Sent terminate signal"),
        QStringLiteral("Process terminated gracefully"),
        QStringLiteral("Waiting for process to exit..."),
        QStringLiteral("Garbage collection performed"),
        QStringLiteral("Removed %1 from virtual_ports").arg(v + "0"),
        QStringLiteral("Removed %1 from virtual_ports").arg(v + "1"),
        QStringLiteral("=== DELETE VIRTUAL PORT COMPLETED: %1 ===").arg(v + "0"),
    };
    QCOMPARE(out.messages(), expected);
    QVERIFY(!process_alive(first_pid));
    // socat removed its own links on the termination signal; nothing was left to unlink.
    QVERIFY(!QFileInfo::exists(v + "0") && !is_link(v + "0"));
    QVERIFY(!is_link(v + "1"));
    // Only the second pair is left: two ports, and two process entries for its one child.
    QCOMPARE(manager.map_sizes().virtual_ports, size_t(2));
    QCOMPARE(manager.map_sizes().socat_processes, size_t(2));

    // The freed names are the first to be taken again.
    const auto third = manager.create_virtual_port_pair();
    QCOMPARE(third.size(), 2);
    QCOMPARE(third[0]->com, v + "0");
    QCOMPARE(third[1]->com, v + "1");

    // Collected before close_all empties the registry. The list takes one pid from each pair,
    // since both ends would give the same one.
    const QList<qint64> pids = {second[0]->process->pid(), third[0]->process->pid()};
    out.reset();
    manager.close_all();
    QCOMPARE(manager.map_sizes().total(), size_t(0));
    for (qint64 pid : pids)
        QVERIFY(!process_alive(pid));
    QCOMPARE(zombie_children(), 0);
}

void TestVirtualPortSocat::leftovers_removed_before_start()
{
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    // A plain file at ttyV0, a link that still resolves at ttyV1.
    QFile file(v + "0");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    QFile target(folder.file("target"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    QVERIFY(QFile::link(folder.file("target"), v + "1"));

    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    QVERIFY(is_link(v + "0"));
    QVERIFY(is_link(v + "1"));
    // ttyV1 was a link before the creation too, so being a link proves nothing for it; only a
    // changed target shows that the old one was replaced.
    QVERIFY(QFileInfo(v + "1").symLinkTarget() != folder.file("target"));
    QVERIFY(QFileInfo(v + "0").symLinkTarget().startsWith(QStringLiteral("/dev/pts/")));
    manager.close_all();
}

void TestVirtualPortSocat::delete_by_second_end()
{
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    // The end that is opened and monitored is the partner of the one deleted below. Its thread has
    // to be stopped through the pairing, before the child goes away underneath it.
    QVERIFY(manager.open_port(v + "0"));
    QVERIFY(manager.start_monitor(v + "0", [](const QString &, const QByteArray &, const QString &) {}));
    const qint64 pid = pair[0]->process->pid();
    StdoutCapture out;
    QVERIFY(manager.delete_virtual_port(v + "1"));
    const QStringList m = out.messages();
    QVERIFY(m.contains(QStringLiteral("Deleting port: %1 (%1), paired with: %2").arg(v + "1", v + "0")));
    QVERIFY(m.contains(QStringLiteral("Stopping monitor for paired port: %1").arg(v + "0")));
    QVERIFY(m.contains(QStringLiteral("[%1] Removed thread reference").arg(v + "0")));
    QVERIFY(!m.contains(QStringLiteral("[%1] WARNING: Thread did not terminate!").arg(v + "0")));
    // The child is found through the entry of the given end, so the line names ttyV1 even though
    // the pid was read from ttyV0.
    QVERIFY(m.contains(QStringLiteral("Terminating socat process for %1, PID: %2").arg(v + "1").arg(pid)));
    QVERIFY(m.contains(QStringLiteral("Process terminated gracefully")));
    QCOMPARE(m.last(), QStringLiteral("=== DELETE VIRTUAL PORT COMPLETED: %1 ===").arg(v + "1"));
    QCOMPARE(manager.map_sizes().total(), size_t(0));
    QVERIFY(!process_alive(pid));
    QVERIFY(!QFileInfo::exists(v + "0") && !QFileInfo::exists(v + "1"));
    // The partner's record has to go too; statistics still answered for ttyV0 would mean that only
    // the given end was removed.
    QVERIFY(!manager.get_statistics(v + "0").has_value());
}

void TestVirtualPortSocat::child_ignoring_terminate_is_killed()
{
    BinFolder bin;
    bin.add_link(QStringLiteral("socat"), standin_socat_program());
    PathOverride path(bin.path_before_system());
    EnvOverride mode("VPORT_STANDIN_TERM", "ignore");
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    VirtualPortManager manager(places_in(folder.path()));
    QCOMPARE(*manager.socat_path(), bin.path() + QStringLiteral("/socat"));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    const qint64 pid = pair[0]->process->pid();

    StdoutCapture out;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(manager.delete_virtual_port(v + "0"));
    // Deletion must take at least 3800 ms here, which shows that the child was given its time
    // before the kill. There is no upper limit, so a slow host does not fail the test.
    QVERIFY(clock.elapsed() >= 3000 + 800);
    const QStringList m = out.messages();
    const int sent = static_cast<int>(m.indexOf(QStringLiteral("Sent terminate signal")));
    // indexOf gives -1 for a missing line, and mid would then start at the wrong place. Index 0 is
    // ruled out as well, since the opening line of the deletion comes first.
    QVERIFY(sent > 0);
    // Comparing three neighbouring lines shows that the kill follows the failed wait directly,
    // with nothing reported in between.
    QCOMPARE(m.mid(sent, 3), QStringList({QStringLiteral("Sent terminate signal"),
                                          QStringLiteral("Process didn't terminate, killing..."),
                                          QStringLiteral("Process killed")}));
    QVERIFY(!process_alive(pid));
    QCOMPARE(zombie_children(), 0);
    // The killed child could not remove its links: the given end's dead link is removed, the
    // partner's is not touched.
    QVERIFY(m.contains(QStringLiteral("Unlinking %1").arg(v + "0")));
    QVERIFY(m.contains(QStringLiteral("Unlinked %1").arg(v + "0")));
    QVERIFY(!is_link(v + "0"));
    // Its pty died with the child, so this link dangles; only a check on the link itself can still
    // see it.
    QVERIFY(is_link(v + "1"));
    QCOMPARE(manager.map_sizes().total(), size_t(0));
}

void TestVirtualPortSocat::close_all_signals_each_child_once()
{
    BinFolder bin;
    bin.add_link(QStringLiteral("socat"), standin_socat_program());
    PathOverride path(bin.path_before_system());
    DeviceFolder folder;
    const QString log = folder.file(QStringLiteral("signals.log"));
    EnvOverride log_env("VPORT_STANDIN_LOG", log.toLocal8Bit());
    const QString v = folder.file(QStringLiteral("ttyV"));
    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    const qint64 pid = pair[0]->process->pid();

    StdoutCapture out;
    QElapsedTimer clock;
    clock.start();
    manager.close_all();
    QVERIFY(clock.elapsed() >= 500);
    // Two terminating lines are expected for one child, as close_all reports by port and both ends
    // share the process. The signal log below decides whether the child was really signalled
    // twice.
    const QStringList expected = {
        QStringLiteral("=== CLOSE ALL START ==="),
        QStringLiteral("Stopping monitor for %1").arg(v + "0"),
        QStringLiteral("[%1] Stopping monitor...").arg(v + "0"),
        QStringLiteral("[%1] Stop monitor completed").arg(v + "0"),
        QStringLiteral("Stopping monitor for %1").arg(v + "1"),
        QStringLiteral("[%1] Stopping monitor...").arg(v + "1"),
        QStringLiteral("[%1] Stop monitor completed").arg(v + "1"),
        QStringLiteral("Waiting for all threads to exit..."),
        QStringLiteral("Terminating socat process for %1").arg(v + "0"),
        QStringLiteral("Terminating socat process for %1").arg(v + "1"),
        QStringLiteral("=== CLOSE ALL COMPLETED ==="),
    };
    QCOMPARE(out.messages(), expected);
    QFile signals_file(log);
    QVERIFY(signals_file.open(QIODevice::ReadOnly));
    // One line and no more: a second signal, sent for the other end of the pair, would make it
    // "TERM\nTERM\n".
    QCOMPARE(signals_file.readAll(), QByteArray("TERM\n"));
    QVERIFY(!process_alive(pid));
    QCOMPARE(manager.map_sizes().total(), size_t(0));
    // close_all unlinks nothing itself; the child removed its links when it ended.
    QVERIFY(!is_link(v + "0"));

    // With no ports: the two outer lines and the wait only.
    out.reset();
    clock.restart();
    manager.close_all();
    // The pause is not skipped when there is nothing to wait for, so even an empty close_all takes
    // at least 500 ms.
    QVERIFY(clock.elapsed() >= 500);
    QCOMPARE(out.messages(), QStringList({QStringLiteral("=== CLOSE ALL START ==="),
                                          QStringLiteral("Waiting for all threads to exit..."),
                                          QStringLiteral("=== CLOSE ALL COMPLETED ===")}));
}

void TestVirtualPortSocat::failed_creation_leaves_no_child_behind()
{
    // A "socat" that never makes the links: the creation fails after its second, the registry stays
    // empty, and the child is ended at the latest with the manager.
    BinFolder bin;
    QFile script(bin.path() + QStringLiteral("/socat"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // exec replaces the shell by sleep under the same pid. Without it a signal would end the shell
    // only, and the sleep would live on as an orphan.
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    // The execute bit makes the script count as a program on PATH. The file is closed first,
    // because Linux refuses to execute a file that is still open for writing.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    PathOverride path(bin.path_before_system());
    DeviceFolder folder;
    // A failed creation returns no port, so the child's pid cannot be asked for. It is found as
    // the one child that was not there before.
    std::vector<qint64> before;
    for (const ChildInfo &child : child_processes())
        before.push_back(child.pid);
    qint64 pid = 0;
    {
        // The inner block bounds the manager's life: the child is still running after the failed
        // creation and must be gone once the destructor has run at the closing brace.
        VirtualPortManager manager(places_in(folder.path()));
        StdoutCapture out;
        QVERIFY(manager.create_virtual_port_pair().isEmpty());
        QCOMPARE(out.lines().last(), QStringLiteral("Device creation failed"));
        QCOMPARE(manager.map_sizes().total(), size_t(0));
        for (const ChildInfo &child : child_processes()) {
            if (std::find(before.begin(), before.end(), child.pid) == before.end())
                pid = child.pid;
        }
        QVERIFY(pid > 0);
        QVERIFY(process_alive(pid));
    }
    QVERIFY(!process_alive(pid));
    QCOMPARE(zombie_children(), 0);
}

// {com} stands for the port's path, which is known only once the folder exists and is filled in by
// the test. An empty reason means that any exit reason will do.
void TestVirtualPortSocat::idle_monitor_notices_its_device_going_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    // An idle monitor sleeps until something happens to its port: each of these must wake it.
    QTest::newRow("link removed") << "unlink" << "Device {com} no longer exists";
    QTest::newRow("link renamed away") << "rename" << "Device {com} no longer exists";
    QTest::newRow("link replaced by a dangling one") << "dangle" << "Device {com} no longer exists";
    QTest::newRow("socat killed") << "kill" << "";
}

void TestVirtualPortSocat::idle_monitor_notices_its_device_going()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    DeviceFolder folder;
    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    // The second end is monitored and the first one does the sending, so the bytes have to pass
    // through socat to be counted.
    const QString com = pair[1]->com;
    QVERIFY(manager.open_port(com));
    StdoutCapture out;
    QVERIFY(manager.start_monitor(com, [](const QString &, const QByteArray &, const QString &) {}));
    const QString started = QStringLiteral("[%1] Monitor thread started, serial status: True, device: %1").arg(com);
    // start_monitor returns without waiting for the thread's first line, so the test polls for it
    // before it sends anything.
    QTRY_VERIFY(out.messages().contains(started));
    // Traffic first, so the monitor is known to be in its idle wait afterwards.
    QVERIFY(manager.open_port(pair[0]->com));
    QVERIFY(manager.send_data(pair[0]->com, QByteArray("ping")));
    // "ping" is 4 bytes. Once they are counted, the monitor has read everything there is and has
    // nothing left to do but wait.
    QTRY_COMPARE(manager.get_port_status(com).receive_count, qint64(4));
    QVERIFY(manager.monitor_running(com));

    // Kept in a variable because constData points into the array; the pointer is used in several
    // calls below.
    const QByteArray path = com.toLocal8Bit();
    if (how == QLatin1String("unlink")) {
        // Only the name goes away: socat and the pty live on, and the descriptor the monitor holds
        // stays valid. No read fails, so the monitor has to notice the missing path by itself.
        QCOMPARE(::unlink(path.constData()), 0);
    } else if (how == QLatin1String("rename")) {
        QCOMPARE(::rename(path.constData(), folder.file(QStringLiteral("moved")).toLocal8Bit().constData()), 0);
    } else if (how == QLatin1String("dangle")) {
        const QByteArray spare = folder.file(QStringLiteral("spare")).toLocal8Bit();
        // The dangling link is made under another name and then renamed over the port's path.
        // rename replaces in one step, so there is no moment without an entry there, and a monitor
        // that only watches for a removal would miss it.
        QCOMPARE(::symlink(folder.file(QStringLiteral("nowhere")).toLocal8Bit().constData(), spare.constData()), 0);
        QCOMPARE(::rename(spare.constData(), path.constData()), 0);
    } else {
        // SIGKILL leaves socat no chance to remove its links, so the path is still there, now
        // dangling, while the pty itself hangs up.
        QVERIFY(pair[1]->process->send_signal(SIGKILL));
    }
    // The limit is generous for loaded hosts; the wait ends as soon as the monitor has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!manager.monitor_running(com), 20000);
    const QStringList m = out.messages();
    const QString tag = QLatin1Char('[') + com + QStringLiteral("] ");
    QString exiting;
    for (const QString &line : m) {
        // The tag is cut off, so the stored text starts at "Monitor thread exiting" and can be
        // compared without the path in front. The lines of the other port carry another tag and
        // are passed over.
        if (line.startsWith(tag + QStringLiteral("Monitor thread exiting, reason: ")))
            exiting = line.mid(tag.size());
    }
    if (reason.isEmpty()) {
        // The hung-up pty fails the next call on it; which words the error has is the system's.
        QVERIFY2(!exiting.isEmpty(), qPrintable(m.join('\n')));
    } else {
        const QString expected = QString(reason).replace(QStringLiteral("{com}"), com);
        QCOMPARE(exiting, QStringLiteral("Monitor thread exiting, reason: ") + expected);
        // The reason is reported twice: on a line of its own when the loss is noticed, and again
        // as part of the exit line.
        QVERIFY(m.contains(tag + expected));
    }
    QVERIFY(m.contains(tag + QStringLiteral("Monitor thread ended")));
    // The monitor has ended by itself, but both ports are still open and registered. Stopping them
    // must work in that state too, also for the first end, which never had a monitor.
    manager.stop_monitor(pair[0]->com);
    manager.stop_monitor(com);
    manager.close_all();
}

CORVANE_TEST_MAIN(TestVirtualPortSocat)
#include "test_virtual_port_socat.moc"
