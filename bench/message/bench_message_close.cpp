// Closing the window while every path of the message tab floods: three server clients and the TCP
// client's server send as fast as they can, a UDP sender too. Measures how long a posted close
// waits before it runs, and how long until the workers' threads and descriptors are gone; the
// same close of an idle window, for comparison.
//
//   build/bench/bench_message_close [flood-seconds] [rounds]     (default 3 5)

#include "test_main.h"

#include "app/main_window.h"
#include "load_support.h"
#include "server_window.h"
#include "loopback_peer.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

struct Close {
    double waited_ms = 0;   // posted close until it ran
    double ran_ms = 0;      // the close itself
    double released_ms = 0; // window gone until threads and descriptors are back
    // Size of the message log just before the close is posted.
    int rows = 0;
    // This and the next are differences from the counts taken before the window existed; 0 means
    // all came back.
    int threads_left = 0;
    int fds_left = 0;
};

// Builds the same connections with or without flood, so the two results differ only by the
// traffic. One window holds all three modes at once: the combo is switched and the button clicked
// again while the earlier connections stay up.
Close close_once(bool flood, int flood_s)
{
    Close result;
    // Both baselines come before the window and the peers, so everything this round creates has to
    // be gone before the counts match again.
    const int threads_before = corvane_test::thread_count();
    const int fds_before = corvane_test::open_descriptor_count();
    auto window = std::make_unique<EnhancedVorizuZovivede>();
    Ipv4Endpoint server;
    load::start_loopback_server(*window, &server);
    std::vector<corvane_test::TcpPeer> peers(3);
    for (auto &peer : peers)
        peer.connect_to(server.port);
    const quint16 udp_port = corvane_test::unused_udp_port();
    window->message_conn_type_combo->setCurrentIndex(2);
    window->message_local_port_edit->setText(QString::number(udp_port));
    window->message_conn_btn->click();
    auto listener = std::make_unique<corvane_test::TcpListener>();
    window->message_conn_type_combo->setCurrentIndex(1);
    window->message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
    window->message_target_port_edit->setText(QString::number(listener->port()));
    window->message_conn_btn->click();
    corvane_test::TcpPeer server_side;
    listener->accept(server_side);
    // The accepted connection lives on without its listener.
    listener.reset();
    load::spin_until([&] { return window->message_client_list->count() == 3 && window->message_tcp_socket; }, 10000);

    std::atomic<bool> stop{false};
    std::vector<std::thread> floods;
    if (flood) {
        // This loop has no stop flag: it ends only when a send fails, which the shutdown further
        // down brings about. The UDP sender has no connection to break, so it watches stop
        // instead.
        const auto flood_tcp = [](corvane_test::TcpPeer &peer) {
            const QByteArray chunk(65536, 'f');
            while (peer.send_all(chunk)) {
            }
        };
        for (auto &peer : peers)
            floods.emplace_back(flood_tcp, std::ref(peer));
        floods.emplace_back(flood_tcp, std::ref(server_side));
        floods.emplace_back([&stop, udp_port] {
            corvane_test::UdpPeer sender;
            const QByteArray datagram(200, 'u');
            while (!stop)
                sender.send_to(udp_port, datagram);
        });
        load::spin_for(flood_s * 1000);
    }
    result.rows = int(window->message_received_data.size());
    QElapsedTimer clock;
    clock.start();
    qint64 ran_at = 0, closed_at = 0;
    // The close queues behind whatever the event loop already has to do, and that delay is
    // waited_ms. With the window as context, the call is dropped if the window is destroyed first,
    // so the captured locals are not touched later.
    QTimer::singleShot(0, window.get(), [&] {
        ran_at = clock.nsecsElapsed();
        window->close();
        closed_at = clock.nsecsElapsed();
    });
    // closed_at turns nonzero only after close() has returned. If ran_at is 4000000 and closed_at
    // 9000000, the close waited 4 ms and ran for 5 ms.
    load::spin_until([&] { return closed_at != 0; }, 120000);
    result.waited_ms = double(ran_at) / 1e6;
    result.ran_ms = double(closed_at - ran_at) / 1e6;
    QElapsedTimer release;
    // Started before the window is destroyed, so released_ms includes its destructor, the joining
    // of the flood threads and the closing of the peers.
    release.start();
    window.reset();
    stop = true;
    // Shutting down wakes a sender blocked on a full socket and makes its next send fail, so the
    // joins below can finish. The descriptors are closed only after the joins, because a number
    // closed earlier could be reused while a thread still sends on it.
    for (auto &peer : peers)
        ::shutdown(peer.fd(), SHUT_RDWR);
    ::shutdown(server_side.fd(), SHUT_RDWR);
    for (auto &thread : floods)
        thread.join();
    for (auto &peer : peers)
        peer.close();
    server_side.close();
    // Flood threads count towards thread_count() too, hence the join first. After 20 s the wait
    // gives up and the differences below show what remains.
    load::spin_until([&] {
        return corvane_test::thread_count() == threads_before && corvane_test::open_descriptor_count() == fds_before;
    }, 20000);
    result.released_ms = double(release.nsecsElapsed()) / 1e6;
    result.threads_left = corvane_test::thread_count() - threads_before;
    result.fds_left = corvane_test::open_descriptor_count() - fds_before;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int flood_s = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    {
        // Anything the first window leaves in the process for good exists before close_once()
        // takes its first baseline, and so is not reported as left over.
        EnhancedVorizuZovivede warm_up;
        QCoreApplication::processEvents();
    }
    for (const bool flood : {false, true}) {
        double worst_wait = 0, worst_run = 0, worst_release = 0;
        int rows = 0, threads_left = 0, fds_left = 0;
        for (int i = 0; i < rounds; ++i) {
            const Close c = close_once(flood, flood_s);
            // Each figure keeps its own maximum, so the printed values may come from different
            // rounds: waits of 2, 9 and 4 ms give 9, whichever round logged the most rows.
            worst_wait = std::max(worst_wait, c.waited_ms);
            worst_run = std::max(worst_run, c.ran_ms);
            worst_release = std::max(worst_release, c.released_ms);
            rows = std::max(rows, c.rows);
            threads_left = std::max(threads_left, c.threads_left);
            fds_left = std::max(fds_left, c.fds_left);
        }
        std::printf("%s, %d rounds: close waited at most %.1f ms and ran in at most %.1f ms; threads and descriptors "
                    "back after at most %.0f ms (%d threads, %d descriptors left over; up to %d rows logged before "
                    "the close)\n",
                    flood ? "every path flooding" : "idle", rounds, worst_wait, worst_run, worst_release, threads_left,
                    fds_left, rows);
    }
    return 0;
}
