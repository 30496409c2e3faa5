// TCP server under load on loopback: many clients connect, each sends a run of small messages,
// then all disconnect. Checks that every byte is logged and that threads and descriptors return
// to where they were.
//
//   build/bench/bench_message_server [clients] [messages]     (default 200 100)

#include "test_main.h"

#include "app/main_window.h"
#include "loopback_peer.h"
#include "window_fixture.h"
#include "message/message_workers.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

// Bytes of the "TCP Receive" rows logged so far, counted incrementally.
qint64 logged_bytes(const EnhancedVorizuZovivede &window)
{
    static int counted = 0;
    static qint64 total = 0;
    for (; counted < window.message_received_data.size(); ++counted) {
        const MessageRecord &record = window.message_received_data[counted];
        if (record.type == QLatin1String("TCP Receive"))
            total += record.content.toUtf8().size();
    }
    return total;
}

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename Done>
bool spin_until(Done done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int messages = argc > 2 ? std::max(1, atoi(argv[2])) : 100;

    EnhancedVorizuZovivede window;
    window.show();
    QCoreApplication::processEvents();
    const int fds_before = corvane_test::open_descriptor_count();
    const int threads_before = corvane_test::thread_count();

    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_local_port_edit->setText(QStringLiteral("0"));
    window.message_conn_btn->click();
    Ipv4Endpoint local;
    if (!window.message_tcp_server || !window.message_tcp_server->local_endpoint(local)) {
        std::puts("server did not start");
        return 1;
    }
    const int fds_running = corvane_test::open_descriptor_count();
    const int threads_running = corvane_test::thread_count();

    const std::shared_ptr<TcpClientList> clients_listed = window.message_tcp_clients;
    std::atomic<qint64> sent{0};
    std::atomic<qint64> connect_ms{0};
    std::atomic<bool> release{false};
    std::atomic<bool> failed{false};
    QElapsedTimer clock;
    clock.start();
    std::thread load([&] {
        std::vector<corvane_test::TcpPeer> peers(static_cast<size_t>(clients));
        // In groups no larger than the listen backlog: back-to-back connects would overflow the
        // accept queue, and each dropped handshake costs the client a one-second retry.
        for (size_t i = 0; i < peers.size(); ++i) {
            if (!peers[i].connect_to(local.port))
                failed = true;
            if (i % 5 == 4 || i + 1 == peers.size()) {
                while (!failed && clients_listed->snapshot().size() < i + 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        connect_ms = clock.elapsed();
        const QByteArray message(100, 'm');
        for (int round = 0; round < messages && !failed; ++round) {
            for (auto &peer : peers) {
                if (peer.send_all(message))
                    sent += message.size();
                else
                    failed = true;
            }
        }
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // All disconnect.
    });

    const qint64 expected = qint64(clients) * messages * 100;
    const bool all_logged = spin_until([&] { return logged_bytes(window) >= expected || failed; }, 60000);
    const double load_ms = double(clock.nsecsElapsed()) / 1e6;
    const int peak_threads = corvane_test::thread_count();
    const int peak_fds = corvane_test::open_descriptor_count();
    const int listed = window.message_client_list->count();
    release = true;
    load.join();
    const bool all_gone = spin_until([&] { return window.message_client_list->count() == 0; }, 10000);
    const bool threads_back =
        spin_until([&] { return corvane_test::thread_count() == threads_running; }, 10000);
    const bool fds_back = spin_until([&] { return corvane_test::open_descriptor_count() == fds_running; }, 10000);
    const int threads_after = corvane_test::thread_count();
    const int fds_after = corvane_test::open_descriptor_count();

    window.message_conn_btn->click(); // stop
    spin_until([&] { return corvane_test::thread_count() == threads_before; }, 5000);
    const int threads_stopped = corvane_test::thread_count();
    const int fds_stopped = corvane_test::open_descriptor_count();

    std::printf("clients %d x messages %d x 100 bytes\n", clients, messages);
    std::printf("bytes sent %lld, bytes logged %lld (%s)%s\n", static_cast<long long>(sent.load()),
                static_cast<long long>(logged_bytes(window)), logged_bytes(window) == sent ? "equal" : "DIFFERENT",
                all_logged ? "" : " [timed out]");
    std::printf("all connected after %lld ms; all logged after %.0f ms; TCP Receive rows: %d\n",
                static_cast<long long>(connect_ms.load()), load_ms,
                int(std::count_if(window.message_received_data.begin(), window.message_received_data.end(),
                                  [](const MessageRecord &r) { return r.type == QLatin1String("TCP Receive"); })));
    std::printf("clients listed at peak: %d; list empty after disconnect: %s\n", listed, all_gone ? "yes" : "NO");
    std::printf("peak RSS: %ld KiB\n", peak_rss_kib());
    std::printf("threads: before start %d, server running %d, at peak %d, after disconnect %d (%s), after stop %d\n",
                threads_before, threads_running, peak_threads, threads_after, threads_back ? "baseline" : "NOT baseline",
                threads_stopped);
    std::printf("descriptors: before start %d, server running %d, at peak %d, after disconnect %d (%s), after stop %d\n",
                fds_before, fds_running, peak_fds, fds_after, fds_back ? "baseline" : "NOT baseline", fds_stopped);
    return (logged_bytes(window) == sent && threads_back && fds_back && !failed) ? 0 : 1;
}
