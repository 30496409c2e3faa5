// Idle cost: 16 ports open and monitored with no traffic, beside 16 idle `cat` readers of the
// other ends of the same pairs in the same run; prints the CPU time of each side over the measured
// span as a share of one core, and the monitor threads' wake-ups (context switches).
//   bench_vport_idle [seconds, default 10]
#include "vport_test_support.h"

#include "common/child_process.h"
#include "virtualport/virtual_port_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double own_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// utime + stime of a process from /proc/<pid>/stat, in seconds.
double process_cpu_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Voluntary and involuntary context switches of every thread of this process.
qint64 own_context_switches()
{
    qint64 total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int ports_wanted = 16;
    vport_test::DeviceFolder folder;
    VirtualPortPlaces places;
    places.device_folder = folder.path();
    places.list_serial_ports = [] { return QStringList(); };
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    VirtualPortManager manager(places);

    // One end of each pair is monitored, the other is read by a plain `cat`.
    QStringList monitored_ends;
    QStringList cat_ends;
    for (int i = 0; i < ports_wanted; ++i) {
        const auto pair = manager.create_virtual_port_pair();
        if (pair.size() != 2) {
            std::fprintf(stderr, "could not create pair %d\n", i);
            return 1;
        }
        monitored_ends << pair[0]->com;
        cat_ends << pair[1]->com;
    }
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    std::vector<std::shared_ptr<ChildProcess>> cats;
    for (const QString &end : cat_ends)
        cats.push_back(ChildProcess::start({cat, end}));

    // Baseline: the process with its pairs but no monitor.
    double cpu = own_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double baseline = (own_cpu_seconds() - cpu) / (clock.elapsed() / 1000.0);

    int monitored = 0;
    for (const QString &port : monitored_ends) {
        if (manager.open_port(port) &&
            manager.start_monitor(port, [](const QString &, const QByteArray &, const QString &) {}))
            ++monitored;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    double cats_cpu = 0;
    for (const auto &child : cats)
        cats_cpu -= process_cpu_seconds(child->pid());
    const qint64 switches_before = own_context_switches();
    cpu = own_cpu_seconds();
    clock.restart();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = own_cpu_seconds() - cpu;
    const double wall = clock.elapsed() / 1000.0;
    const qint64 switches = own_context_switches() - switches_before;
    int cats_alive = 0;
    for (const auto &child : cats) {
        cats_cpu += process_cpu_seconds(child->pid());
        cats_alive += child->has_ended() ? 0 : 1;
    }

    for (const auto &child : cats)
        child->send_signal(SIGTERM);
    for (const auto &child : cats)
        child->wait_for_end(std::chrono::seconds(2));
    manager.close_all();

    const double share = 100.0 * used / wall;
    std::fprintf(stderr,
                 "idle, %.1f s: %d ports monitored: CPU %.4f s = %.3f %% of one core, %lld context switches "
                 "(%.1f per s); %d idle cat readers: CPU %.4f s = %.3f %% of one core; "
                 "baseline without monitors %.3f %%; goal < 0.1 %%: %s\n",
                 wall, monitored, used, share, static_cast<long long>(switches), switches / wall, cats_alive,
                 cats_cpu, 100.0 * cats_cpu / wall, 100.0 * baseline, share < 0.1 ? "met" : "NOT met");
    return monitored == ports_wanted && cats_alive == ports_wanted ? 0 : 2;
}
