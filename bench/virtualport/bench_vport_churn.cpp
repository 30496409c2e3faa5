// Churn: create, open, monitor and delete pairs in a row; prints the time per cycle and what is
// left afterwards above the baseline: socat processes, links, descriptors and threads.
//   bench_vport_churn [cycles, default 50]
#include "vport_test_support.h"
#include "window_fixture.h"

#include "virtualport/virtual_port_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <thread>

namespace {

// Counts by exact process name, so a child of another kind doesn't disturb the figure.
int socat_children()
{
    int n = 0;
    for (const auto &child : vport_test::child_processes())
        n += child.name == QLatin1String("socat") ? 1 : 0;
    return n;
}

int entries_in(const QString &folder)
{
    // Without System, QDir leaves out a symlink whose target no longer exists, and that is what a
    // link becomes when its pty has gone.
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that isn't a number, so "abc", "0" and "-3" all run one cycle, and the
    // divisions by cycles below stay valid.
    const int cycles = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    vport_test::DeviceFolder folder;
    VirtualPortPlaces places;
    places.device_folder = folder.path();
    places.list_serial_ports = [] { return QStringList(); };
    std::fflush(stdout);
    std::freopen("/dev/null", "w", stdout);
    VirtualPortManager manager(places);

    // The baseline is taken once the manager exists, so threads or descriptors it holds from
    // construction don't count as left over.
    const int socat0 = socat_children();
    const int links0 = entries_in(folder.path());
    const int fds0 = corvane_test::open_descriptor_count();
    const int threads0 = corvane_test::thread_count();
    int failures = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 create_ms = 0, delete_ms = 0;
    for (int i = 0; i < cycles; ++i) {
        QElapsedTimer step;
        step.start();
        const auto pair = manager.create_virtual_port_pair();
        // Added before the size check, so a failed creation still contributes its time to the
        // average.
        create_ms += step.elapsed();
        if (pair.size() != 2) {
            ++failures;
            continue;
        }
        const auto sink = [](const QString &, const QByteArray &, const QString &) {};
        // The first step that fails skips the ones after it, up to the delete.
        bool ok = manager.open_port(pair[0]->com) && manager.open_port(pair[1]->com);
        ok = ok && manager.start_monitor(pair[0]->com, sink) && manager.start_monitor(pair[1]->com, sink);
        ok = ok && manager.send_data(pair[0]->com, QByteArray("ping"));
        step.restart();
        // The call stands left of && so that the pair is deleted even when an earlier step failed.
        // Even cycles delete through the first end and odd ones through the second, both while
        // ports may still be open and monitored.
        ok = manager.delete_virtual_port(i % 2 ? pair[1]->com : pair[0]->com) && ok;
        delete_ms += step.elapsed();
        if (!ok)
            ++failures;
    }
    // Read before the settling wait, which would otherwise inflate the time per cycle.
    const double total = clock.elapsed() / 1000.0;
    // Watcher threads of the children end when the children are reaped, a moment after the kill:
    // what is still there after 10 s is left over.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 10000 &&
           (socat_children() > socat0 || corvane_test::thread_count() > threads0))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fprintf(stderr, "churn: %d cycles in %.1f s = %.3f s per cycle (create %.3f s, delete %.3f s); %d failed\n",
                 cycles, total, total / cycles, create_ms / 1000.0 / cycles, delete_ms / 1000.0 / cycles, failures);
    const int socat_left = socat_children() - socat0;
    const int links_left = entries_in(folder.path()) - links0;
    const int fds_left = corvane_test::open_descriptor_count() - fds0;
    const int threads_left = corvane_test::thread_count() - threads0;
    std::fprintf(stderr, "left above baseline: socat %d, links %d, descriptors %d, threads %d\n", socat_left,
                 links_left, fds_left, threads_left);
    // A count below the baseline also gives exit code 2, as each difference must be exactly zero.
    return (failures == 0 && socat_left == 0 && links_left == 0 && fds_left == 0 && threads_left == 0) ? 0 : 2;
}
