// Idle cost: 16 ports (8 socat pairs) open and monitored with no traffic; prints the CPU time that
// the process used over the measured span, as a share of one core.
//   bench_vport_idle [seconds, default 10]
#include "vport_test_support.h"

#include "virtualport/virtual_port_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <thread>

#include <sys/resource.h>

namespace {

double cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    vport_test::DeviceFolder folder;
    VirtualPortPlaces places;
    places.device_folder = folder.path();
    places.list_serial_ports = [] { return QStringList(); };
    std::fflush(stdout);
    std::freopen("/dev/null", "w", stdout);
    VirtualPortManager manager(places);

    // Baseline: the process with the pairs but no monitor.
    QStringList ports;
    for (int i = 0; i < 8; ++i) {
        const auto pair = manager.create_virtual_port_pair();
        if (pair.size() != 2) {
            std::fprintf(stderr, "could not create pair %d\n", i);
            return 1;
        }
        ports << pair[0]->com << pair[1]->com;
    }
    double cpu = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double baseline = (cpu_seconds() - cpu) / (clock.elapsed() / 1000.0);

    int monitored = 0;
    for (const QString &port : ports) {
        if (manager.open_port(port) && manager.start_monitor(port, [](const QString &, const QByteArray &, const QString &) {}))
            ++monitored;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cpu = cpu_seconds();
    clock.restart();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = cpu_seconds() - cpu;
    const double wall = clock.elapsed() / 1000.0;
    manager.close_all();

    std::fprintf(stderr, "idle: %d ports monitored, CPU %.3f s over %.1f s = %.2f %% of one core "
                         "(baseline without monitors %.2f %%; goal about 1 %% in all)\n",
                 monitored, used, wall, 100.0 * used / wall, 100.0 * baseline);
    return monitored == 16 ? 0 : 2;
}
