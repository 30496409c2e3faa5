// Floods of the message tab on loopback, as fast as the peers can send: TCP clients sending a
// number of MB each to the server, and a UDP sender. Measures the memory taken per MB received
// (resident memory grown over the MB logged), the worst GUI gap, and how much the gate held at
// most; a plain reader that keeps the same bytes in memory runs first for comparison.
//
//   build/bench/bench_message_flood [clients] [MB-per-client] [udp-seconds]   (default 1 100 10)

#include "test_main.h"

#include "app/main_window.h"
#include "load_support.h"
#include "server_window.h"
#include "loopback_peer.h"
#include "message/message_workers.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// What the log holds of one row type, in bytes of content.
qint64 logged_bytes(const EnhancedVorizuZovivede &window, const QString &type, int &counted, qint64 &total)
{
    // counted and total belong together and carry over between calls, so each record is looked at
    // once: with 500 already counted and 520 in the log, a call reads just the 20 new ones. That
    // keeps repeated polling cheap during a flood. The log may only grow between calls; after a
    // clear, start again with a fresh pair at zero.
    for (; counted < window.message_received_data.size(); ++counted) {
        const MessageRecord &record = window.message_received_data[counted];
        if (record.type == type)
            total += record.content.size();
    }
    return total;
}

// Blocks its caller until every sender thread has ended, and the senders linger after their last
// byte until finished turns negative. It therefore runs on a thread of its own, and the caller
// sets finished to -1 before joining that thread.
void flood_clients(quint16 port, int clients, qint64 bytes_each, std::atomic<int> &finished)
{
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) {
        senders.emplace_back([port, bytes_each, &finished] {
            const int fd = load::connect_loopback(port);
            const QByteArray chunk(65536, 'f');
            // A failed connect gives a negative fd, which skips the sending but not the wait
            // below. Each pass sends at most what is left; since sizes are whole megabytes, 1 MB
            // is exactly 16 chunks of 65536 bytes and the last one is full too.
            for (qint64 sent = 0; fd >= 0 && sent < bytes_each; sent += chunk.size()) {
                if (!load::send_all(fd, chunk.constData(), size_t(std::min<qint64>(chunk.size(), bytes_each - sent))))
                    break;
            }
            // Kept open until the bench ends, so the bytes are read, not reset away.
            ++finished;
            // Only the sign matters here: zero and positive counts keep the connection open.
            while (finished >= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (fd >= 0)
                ::close(fd);
        });
    }
    for (auto &sender : senders)
        sender.join();
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so a bad client count or size becomes 1, while 0
    // UDP seconds leaves the UDP part out.
    const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const qint64 mb_each = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    const int udp_seconds = argc > 3 ? std::max(0, atoi(argv[3])) : 10;
    const qint64 bytes_each = mb_each * 1024 * 1024;
    const double total_mb = double(clients) * double(mb_each);

    // The peer: a plain reader keeping every byte it receives.
    {
        const double rss_before = load::rss_mb();
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        ::listen(listener, SOMAXCONN);
        // The address was bound with port 0, so the system picked the port; getsockname writes it
        // back into address, where the senders' thread reads it.
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        std::atomic<int> finished{0};
        std::thread load([&] { flood_clients(ntohs(address.sin_port), clients, bytes_each, finished); });
        std::vector<QByteArray> kept;
        QElapsedTimer clock;
        clock.start();
        // Connections are taken and drained one after another. Those not yet accepted wait in the
        // backlog, and their senders block once the socket buffers are full, so the time covers a
        // sequential read of all clients.
        for (int i = 0; i < clients; ++i) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            QByteArray all;
            char buffer[4096];
            while (all.size() < bytes_each) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                all.append(buffer, int(n));
            }
            // QByteArray shares its data implicitly, so this keeps the buffer without a second
            // copy that would inflate the memory figure.
            kept.push_back(all);
            ::close(fd);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // Read while kept is still in scope; after the block ends the received bytes are released
        // and the growth would no longer show them.
        const double grown = load::rss_mb() - rss_before;
        finished = -1;
        load.join();
        ::close(listener);
        std::printf("plain reader keeping the bytes: %.0f MB in %.1f s, %.2f MB resident per MB received\n", total_mb,
                    seconds, grown / total_mb);
    }

    EnhancedVorizuZovivede window;
    Ipv4Endpoint local;
    if (!load::start_loopback_server(window, &local)) {
        std::puts("server did not start");
        return 1;
    }
    // Lets the event loop run after the start, so that start-up work falls before the memory
    // baseline and the gap measurement.
    load::spin_for(300);
    const double rss_before = load::rss_mb();
    load::GapMeter gaps;
    gaps.start();
    qint64 most_waiting = 0;
    int counted = 0;
    qint64 total = 0;
    std::atomic<int> finished{0};
    QElapsedTimer clock;
    clock.start();
    std::thread load([&] { flood_clients(local.port, clients, bytes_each, finished); });
    const qint64 expected = qint64(clients) * bytes_each;
    // The condition also samples the gate, so most_waiting is the highest value seen at a poll,
    // and a short peak between two polls can be missed. If time runs out, all stays false, which
    // is printed and becomes exit status 1.
    const bool all = load::spin_until(
        [&] {
            most_waiting = std::max(most_waiting, window.message_event_gate->waiting_weight());
            return logged_bytes(window, QStringLiteral("TCP Receive"), counted, total) >= expected;
        },
        600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Taken before the join below, which blocks the GUI thread and would otherwise count as a gap.
    const double gap = gaps.take_ms();
    const double grown = load::rss_mb() - rss_before;
    finished = -1;
    load.join();
    std::printf("TCP: %d clients x %lld MB: %s logged in %.1f s (%.0f MB/s)\n", clients, static_cast<long long>(mb_each),
                all ? "all" : "NOT all", seconds, total_mb / seconds);
    std::printf("  resident memory grown %.0f MB: %.2f MB per MB received; peak RSS %.0f MB\n", grown, grown / total_mb,
                load::peak_rss_mb());
    std::printf("  worst GUI gap %.1f ms; most waiting in the gate %.1f MB (limit %.1f MB)\n", gap,
                double(most_waiting) / 1048576.0, double(MessageEventGate::kBacklogLimit) / 1048576.0);
    std::fflush(stdout);

    if (udp_seconds > 0) {
        window.message_conn_btn->click(); // the server stops
        window.message_manual_clear_btn->click();
        load::spin_for(300);
        const quint16 port = corvane_test::unused_udp_port();
        window.message_conn_type_combo->setCurrentIndex(2);
        window.message_local_port_edit->setText(QString::number(port));
        window.message_conn_btn->click();
        // The baseline follows the clearing of the TCP rows, so the growth printed at the end is
        // measured from the emptied log.
        const double udp_rss_before = load::rss_mb();
        std::atomic<bool> sending{true};
        std::atomic<qint64> sent{0};
        std::thread sender([&] {
            corvane_test::UdpPeer peer;
            const QByteArray datagram(40, 'u');
            while (sending) {
                // Only sends that succeed are counted, so sent can be compared with logged plus
                // dropped.
                if (peer.send_to(port, datagram))
                    ++sent;
            }
        });
        // Throws away the gap gathered while the server was stopped, the log cleared and the UDP
        // socket opened.
        gaps.take_ms();
        load::spin_for(udp_seconds * 1000);
        sending = false;
        sender.join();
        const double flood_gap = gaps.take_ms();
        int udp_counted = 0;
        qint64 udp_bytes = 0;
        // The benchmark's own walk over the records (millions of them after the flood) runs
        // between the measured spans, not in them.
        double drain_gap = 0;
        // Each pass runs the event loop for 600 ms and then counts the new rows; the drain is over
        // when a pass adds none. Byte totals of 0, 4000000 and 4000000 end it on the second pass,
        // so a log with rows in it takes at least two.
        load::spin_until(
            [&] {
                const qint64 before = udp_bytes;
                gaps.take_ms();
                load::spin_for(600);
                drain_gap = std::max(drain_gap, gaps.take_ms());
                return logged_bytes(window, QStringLiteral("UDP Receive"), udp_counted, udp_bytes) == before;
            },
            120000);
        // Every datagram carries 40 bytes, so 4000000 logged bytes are 100000 rows.
        const qint64 rows = udp_bytes / 40;
        std::printf("UDP flood for %d s: %lld datagrams sent, %lld logged, %u counted as dropped by the system "
                    "(logged + dropped = %lld)\n",
                    udp_seconds, static_cast<long long>(sent.load()), static_cast<long long>(rows),
                    window.message_udp_dropped, static_cast<long long>(rows + window.message_udp_dropped));
        std::printf("  worst GUI gap %.1f ms during the flood, %.1f ms while the rest was shown; resident memory "
                    "grown %.0f MB\n",
                    flood_gap, drain_gap, load::rss_mb() - udp_rss_before);
    }
    // Only the TCP part decides the exit status; UDP losses are just printed.
    return all ? 0 : 1;
}
