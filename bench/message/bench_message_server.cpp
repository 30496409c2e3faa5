// TCP server under load, beside a plain C epoll receiver in the same run: a loopback sender
// process connects the same number of clients to the window's server and to the plain receiver
// and sends each the same run of 100-byte messages; the window runs on a real X server (Xvfb).
// Reports CPU against the plain receiver's, bytes logged, event-loop lag, and whether threads and
// descriptors return to where they were.
//
//   build/bench/bench_message_server [clients] [messages]     (default 200 1000)

#include "test_main.h"

#include "app/main_window.h"
#include "bench_support.h"
#include "loopback_peer.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kMessageSize = 100;

int connect_to(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = bench::loopback(port);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Connects clients to each server (paced, so that a short accept queue never overflows), sends
// every client its messages in rounds, then closes them all. Hands back the bytes sent to each.
long long run_sender(quint16 app_port, quint16 plain_port, int clients, int messages)
{
    std::vector<int> app(size_t(clients), -1), plain(size_t(clients), -1);
    for (int i = 0; i < clients; ++i) {
        app[size_t(i)] = connect_to(app_port);
        plain[size_t(i)] = connect_to(plain_port);
        if (app[size_t(i)] < 0 || plain[size_t(i)] < 0)
            return -1;
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    char message[kMessageSize];
    std::memset(message, 'm', sizeof message);
    long long sent = 0;
    for (int round = 0; round < messages; ++round) {
        for (int i = 0; i < clients; ++i) {
            if (!send_all(app[size_t(i)], message, sizeof message) ||
                !send_all(plain[size_t(i)], message, sizeof message))
                return -1;
            sent += kMessageSize;
        }
    }
    for (int i = 0; i < clients; ++i) {
        close(app[size_t(i)]);
        close(plain[size_t(i)]);
    }
    return sent;
}

// Waits in the event loop until done() holds or timeout_ms passes.
template <typename Done>
bool wait_for(Done done, int timeout_ms)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > timeout_ms)
            loop.quit();
    });
    check.start(20);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

int main(int argc, char *argv[])
{
    const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int messages = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const long long expected = static_cast<long long>(clients) * messages * kMessageSize;

    bench::XvfbDisplay display;
    quint16 plain_port = 0;
    const int listener = bench::bound_socket(SOCK_STREAM, plain_port);
    const quint16 app_port = corvane_test::unused_tcp_port();
    if (listener < 0 || listen(listener, 4096) != 0 || app_port == 0) {
        std::puts("no loopback sockets");
        return 1;
    }
    bench::Child plain([&] { return bench::plain_tcp_receiver(listener, clients, 20000); });
    bench::Child sender([&] { return run_sender(app_port, plain_port, clients, messages); });
    close(listener);

    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    EnhancedVorizuZovivede window;
    window.show();
    window.tab_widget->setCurrentWidget(window.message_tab);
    wait_for([] { return false; }, 300);
    const int fds_before = corvane_test::open_descriptor_count();
    const int threads_before = corvane_test::thread_count();
    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_local_port_edit->setText(QString::number(app_port));
    window.message_conn_btn->click();
    if (!window.message_tcp_server) {
        std::puts("server did not start");
        return 1;
    }
    const int fds_running = corvane_test::open_descriptor_count();
    const int threads_running = corvane_test::thread_count();

    // Bytes of the "TCP Receive" rows logged so far, counted as they come.
    int counted = 0;
    long long logged = 0;
    const auto logged_bytes = [&] {
        for (; counted < window.message_received_data.size(); ++counted) {
            if (window.message_received_data.type(counted) == QLatin1String("TCP Receive"))
                logged += window.message_received_data.received_bytes(counted).size();
        }
        return logged;
    };

    std::vector<double> timer_lags;
    qint64 last_tick = bench::monotonic_ns();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = bench::monotonic_ns();
        timer_lags.push_back(std::max(0.0, double(now - last_tick) / 1e6 - 10.0));
        last_tick = now;
    });
    const double cpu_before = bench::self_cpu_seconds();
    const qint64 start_ns = bench::monotonic_ns();
    probe.start(10);
    plain.go();
    sender.go();
    const bool all_logged = wait_for([&] { return logged_bytes() >= expected; }, 120000);
    const double wall = double(bench::monotonic_ns() - start_ns) / 1e9;
    const double cpu = bench::self_cpu_seconds() - cpu_before;
    probe.stop();
    const int peak_threads = corvane_test::thread_count();

    long long sent = 0, plain_bytes = 0;
    double sender_cpu = 0, plain_cpu = 0;
    sender.finish(sent, sender_cpu);
    plain.finish(plain_bytes, plain_cpu);
    const bool list_empty = wait_for([&] { return window.message_client_list->count() == 0; }, 10000);
    const bool threads_back = wait_for([&] { return corvane_test::thread_count() == threads_running; }, 10000);
    // The two children's go and result pipes were open when fds_running was read.
    const bool fds_back = wait_for([&] { return corvane_test::open_descriptor_count() == fds_running - 4; }, 10000);
    window.message_conn_btn->click(); // stop
    wait_for([&] { return corvane_test::thread_count() == threads_before; }, 5000);

    std::printf("TCP server, %d clients x %d messages x %d bytes, window on %s\n", clients, messages, kMessageSize,
                display.platform());
    std::printf("bytes sent %lld, logged %lld (%s); plain receiver got %lld\n", sent, logged_bytes(),
                logged_bytes() == sent && all_logged ? "all" : "SOME MISSING", plain_bytes);
    std::printf("window CPU %.3f s over %.1f s = %.1f ns per byte; plain C receiver %.3f s = %.1f ns per byte; "
                "ratio window/plain %.2f\n",
                cpu, wall, 1e9 * cpu / double(std::max<long long>(1, sent)), plain_cpu,
                1e9 * plain_cpu / double(std::max<long long>(1, plain_bytes)), plain_cpu > 0 ? cpu / plain_cpu : 0.0);
    std::printf("TCP Receive rows %d; lateness of a 10 ms timer: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                window.message_received_data.size(), bench::percentile(timer_lags, 0.5),
                bench::percentile(timer_lags, 0.99), bench::percentile(timer_lags, 1.0));
    std::printf("threads: before start %d, server running %d, peak %d, after the clients left: %s, after stop %d; "
                "descriptors before start %d, after the clients left: %s; client list emptied: %s\n",
                threads_before, threads_running, peak_threads, threads_back ? "baseline" : "NOT baseline",
                corvane_test::thread_count(), fds_before, fds_back ? "baseline" : "NOT baseline",
                list_empty ? "yes" : "NO");
    return logged_bytes() == sent && threads_back && fds_back ? 0 : 1;
}
