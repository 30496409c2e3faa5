// Many clients of the TCP server on loopback: they connect at a steady pace, each sends one
// message, all stay idle a while, then leave at the same pace. Measures the worst GUI gap while
// they come and go, the CPU taken while they are idle, and whether threads and descriptors come
// back to their baseline; a plain thread-per-client server takes the same clients for comparison.
//
//   build/bench/bench_message_clients [clients...] [--pace per-second] [--idle seconds]
//                                                       (default 5000 19900, pace 500, idle 5 s)
// The clients run in processes of their own; the server's ends need one descriptor each here.

#include "test_main.h"

#include "app/main_window.h"
#include "load_support.h"
#include "server_window.h"
#include "message/message_workers.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <QProcess>

#include <cstring>
#include <map>

namespace {

struct Figures {
    double connect_gap_ms = 0;
    double leave_gap_ms = 0;
    double idle_cpu_percent = 0;
    bool all_logged = false;
    bool all_listed = false;
    bool list_empty = false;
    int threads_before = 0, threads_peak = 0, threads_after = 0;
    int fds_before = 0, fds_peak = 0, fds_after = 0;
    double seconds = 0;
};

// One process of clients (this program again, run with --clients): connects count clients at
// pace per second, numbered from first, each sending its 13 bytes; prints "connected" when all
// are; on a line from its input closes them at the same pace and prints "left".
int run_client_process(quint16 port, int first, int count, int pace)
{
    std::vector<int> fds(size_t(count), -1);
    bool failed = false;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        while (clock.nsecsElapsed() < qint64(i) * 1000000000 / pace)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        fds[size_t(i)] = load::connect_loopback(port);
        char message[32];
        std::snprintf(message, sizeof message, "client-%06d", first + i);
        failed = failed || fds[size_t(i)] < 0 || !load::send_all(fds[size_t(i)], message, 13);
    }
    std::printf("connected%s\n", failed ? " with failures" : "");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    clock.restart();
    for (int i = 0; i < count; ++i) {
        while (clock.nsecsElapsed() < qint64(i) * 1000000000 / pace)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (fds[size_t(i)] >= 0)
            ::close(fds[size_t(i)]);
    }
    std::puts("left");
    std::fflush(stdout);
    return failed ? 1 : 0;
}

// The clients, in processes of their own: this one's descriptors are all the server's.
class Clients
{
public:
    static constexpr int kPerProcess = 9000;

    Clients(quint16 port, int count, int pace)
    {
        const int processes = (count + kPerProcess - 1) / kPerProcess;
        for (int p = 0, first = 0; p < processes; ++p) {
            const int share = count / processes + (p < count % processes ? 1 : 0);
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--clients"), QString::number(port), QString::number(first),
                            QString::number(share), QString::number(std::max(1, pace / processes))});
            process->waitForStarted(5000);
            processes_.push_back(std::move(process));
            first += share;
        }
    }
    ~Clients()
    {
        for (auto &process : processes_) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool done() { return all_said(QByteArrayLiteral("connected")); }
    bool failed()
    {
        for (auto &process : processes_)
            if (output_[process.get()].contains("failures"))
                return true;
        return false;
    }
    void leave(int)
    {
        for (auto &process : processes_)
            process->write("leave\n");
    }
    bool left() { return all_said(QByteArrayLiteral("left")); }

private:
    bool all_said(const QByteArray &word)
    {
        for (auto &process : processes_) {
            output_[process.get()] += process->readAllStandardOutput();
            if (!output_[process.get()].contains(word))
                return false;
        }
        return true;
    }
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::map<QProcess *, QByteArray> output_;
};

int tcp_receive_rows(const EnhancedVorizuZovivede &window)
{
    static int counted = 0;
    static int rows = 0;
    if (window.message_received_data.size() < counted)
        counted = rows = 0;
    for (; counted < window.message_received_data.size(); ++counted)
        rows += window.message_received_data[counted].type == QLatin1String("TCP Receive") ? 1 : 0;
    return rows;
}

Figures run_window(int count, int pace, int idle_s)
{
    Figures f;
    EnhancedVorizuZovivede window;
    Ipv4Endpoint local;
    if (!load::start_loopback_server(window, &local))
        return f;
    load::spin_for(200);
    f.threads_before = corvane_test::thread_count();
    f.fds_before = corvane_test::open_descriptor_count();
    QElapsedTimer clock;
    clock.start();
    load::GapMeter gaps;
    gaps.start();
    {
        Clients clients(local.port, count, pace);
        const int timeout = count * 1000 / pace + 60000;
        f.all_logged = load::spin_until([&] { return clients.done() && tcp_receive_rows(window) >= count; }, timeout);
        f.all_listed = load::spin_until([&] { return window.message_client_list->count() == count; }, 10000);
        f.connect_gap_ms = gaps.take_ms();
        f.threads_peak = corvane_test::thread_count();
        f.fds_peak = corvane_test::open_descriptor_count();
        // Idle: every client connected, nothing sent.
        const double cpu_before = load::cpu_seconds();
        QElapsedTimer idle;
        idle.start();
        load::spin_for(idle_s * 1000);
        f.idle_cpu_percent = 100.0 * (load::cpu_seconds() - cpu_before) / (double(idle.nsecsElapsed()) / 1e9);
        gaps.take_ms();
        clients.leave(pace);
        f.list_empty = load::spin_until([&] { return clients.left() && window.message_client_list->count() == 0; },
                                         count * 1000 / pace + 60000);
        f.leave_gap_ms = gaps.take_ms();
    }
    load::spin_until([&] { return corvane_test::thread_count() == f.threads_before; }, 20000);
    load::spin_until([&] { return corvane_test::open_descriptor_count() == f.fds_before; }, 20000);
    f.threads_after = corvane_test::thread_count();
    f.fds_after = corvane_test::open_descriptor_count();
    f.seconds = double(clock.nsecsElapsed()) / 1e9;
    window.message_conn_btn->click();
    return f;
}

// The same clients against the plain server; gives its idle CPU share.
double run_plain(int count, int pace, int idle_s, bool &all_received)
{
    load::PlainServer server;
    double cpu = 0;
    {
        Clients clients(server.port(), count, pace);
        load::spin_until([&] { return clients.done() && server.received() >= qint64(count) * 13; },
                          count * 1000 / pace + 60000);
        all_received = server.received() == qint64(count) * 13;
        const double cpu_before = load::cpu_seconds();
        QElapsedTimer idle;
        idle.start();
        std::this_thread::sleep_for(std::chrono::seconds(idle_s));
        cpu = 100.0 * (load::cpu_seconds() - cpu_before) / (double(idle.nsecsElapsed()) / 1e9);
        clients.leave(pace);
        load::spin_until([&] { return clients.left(); }, count * 1000 / pace + 60000);
    }
    server.stop();
    return cpu;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && std::strcmp(argv[1], "--clients") == 0)
        return run_client_process(quint16(atoi(argv[2])), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    std::vector<int> counts;
    int pace = 500;
    int idle_s = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pace") == 0 && i + 1 < argc)
            pace = std::max(1, atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            idle_s = std::max(1, atoi(argv[++i]));
        else
            counts.push_back(std::max(1, atoi(argv[i])));
    }
    if (counts.empty())
        counts = {5000, 19900};
    // The server's end of each client is a descriptor of this process; the clients' ends are in
    // processes of their own.
    const int most = *std::max_element(counts.begin(), counts.end());
    const rlim_t limit = load::raise_descriptor_limit(rlim_t(most + 64));
    std::printf("descriptor limit %llu (wanted %d)\n", static_cast<unsigned long long>(limit), most + 64);

    {
        // The event loop alone, for the gap and the CPU an idle window costs here and now.
        EnhancedVorizuZovivede window;
        window.show();
        corvane_test::wait_for_startup_refresh(window);
        load::GapMeter gaps;
        gaps.start();
        const double cpu_before = load::cpu_seconds();
        QElapsedTimer idle;
        idle.start();
        load::spin_for(idle_s * 1000);
        std::printf("idle window: CPU %.2f %%, worst GUI gap %.1f ms\n",
                    100.0 * (load::cpu_seconds() - cpu_before) / (double(idle.nsecsElapsed()) / 1e9), gaps.take_ms());
    }
    int failures = 0;
    for (const int count : counts) {
        if (rlim_t(count + 64) > limit) {
            std::printf("%d clients: skipped, the descriptor limit is too low\n", count);
            continue;
        }
        const Figures f = run_window(count, pace, idle_s);
        bool plain_received = false;
        const double plain_cpu = run_plain(count, pace, idle_s, plain_received);
        std::printf("%d clients at %d/s (%.0f s): all logged %s, all listed %s, list empty after %s\n", count, pace,
                    f.seconds, f.all_logged ? "yes" : "NO", f.all_listed ? "yes" : "NO", f.list_empty ? "yes" : "NO");
        std::printf("  worst GUI gap: %.1f ms while they connect, %.1f ms while they leave\n", f.connect_gap_ms,
                    f.leave_gap_ms);
        std::printf("  idle CPU: %.2f %% of a core (plain thread-per-client server: %.2f %%%s)\n", f.idle_cpu_percent,
                    plain_cpu, plain_received ? "" : ", NOT all received");
        std::printf("  threads: %d before, %d with all connected, %d after (%s)\n", f.threads_before, f.threads_peak,
                    f.threads_after, f.threads_after == f.threads_before ? "baseline" : "NOT baseline");
        std::printf("  descriptors: %d before, %d with all connected, %d after (%s)\n", f.fds_before, f.fds_peak,
                    f.fds_after, f.fds_after == f.fds_before ? "baseline" : "NOT baseline");
        std::fflush(stdout);
        if (!f.all_logged || !f.list_empty || f.threads_after != f.threads_before || f.fds_after != f.fds_before)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
