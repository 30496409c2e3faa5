// A server send to clients that never read: how long the click keeps the window, and how long
// until every stalled client is dropped; the same send to clients that read, for comparison.
//
//   build/bench/bench_message_send_stall [clients] [MB]     (default 50 8)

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
#include <QTextEdit>

namespace {

// Both times are in milliseconds from just before the click. read_total is the sum over all
// clients and stays 0 when nobody reads.
struct Run {
    double click_ms = 0;
    double done_ms = 0;
    double worst_gap_ms = 0;
    int listed_after = 0;
    qint64 read_total = 0;
};

Run send_once(int clients, int mb, bool readers)
{
    Run run;
    EnhancedVorizuZovivede window;
    Ipv4Endpoint local;
    if (!load::start_loopback_server(window, &local))
        return run;
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i)
        fds.push_back(load::connect_loopback(local.port, readers ? 0 : 4096));
    // Every client must be listed before the click: the send is meant for all of them, and the
    // stalled run ends when the list is empty, which would hold at once if nobody had been listed
    // yet.
    load::spin_until([&] { return window.message_client_list->count() == clients; }, 30000);
    const qint64 size = qint64(mb) * 1024 * 1024;
    std::atomic<qint64> read_total{0};
    std::atomic<bool> reading{readers};
    std::vector<std::thread> drains;
    if (readers) {
        for (const int fd : fds) {
            // One blocking reader per client, off the GUI thread, so the clients drain while the
            // click is handled. Each stops after its own share or when recv reports an end or
            // error; read_total is captured by reference, so the threads are joined before this
            // function returns.
            drains.emplace_back([fd, size, &read_total] {
                char buffer[65536];
                for (qint64 got = 0; got < size;) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    got += n;
                    read_total += n;
                }
            });
        }
    }
    // Plain ASCII text, one byte per character in UTF-8, so 8 MB to 50 readers makes the 419430400
    // bytes awaited below. It is set before the gap meter starts, to keep the cost of filling the
    // editor out of the results.
    window.message_send_text->setPlainText(QString(int(size), QLatin1Char('s')));
    load::GapMeter gaps;
    gaps.start();
    load::spin_for(100);
    gaps.take_ms();
    QElapsedTimer clock;
    clock.start();
    window.message_send_btn->click();
    // Read before the event loop runs again, so it holds only the time spent inside the click
    // itself.
    run.click_ms = double(clock.nsecsElapsed()) / 1e6;
    if (readers)
        load::spin_until([&] { return read_total >= size * clients; }, 120000);
    else
        load::spin_until([&] { return window.message_client_list->count() == 0; }, 120000);
    run.done_ms = double(clock.nsecsElapsed()) / 1e6;
    run.worst_gap_ms = gaps.take_ms();
    run.listed_after = window.message_client_list->count();
    run.read_total = read_total;
    reading = false;
    // Joined before the descriptors are closed, so that no reader is left calling recv on a closed
    // or reused number.
    for (auto &drain : drains)
        drain.join();
    for (const int fd : fds)
        ::close(fd);
    window.message_conn_btn->click();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int mb = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
    // Both ends of each connection live in this process, so descriptors grow with the clients: 50
    // of them ask for 456.
    load::raise_descriptor_limit(rlim_t(4 * clients + 256));

    const Run reading = send_once(clients, mb, true);
    std::printf("%d MB to %d clients that read: click %.1f ms, all read after %.0f ms (%.0f MB), worst GUI gap %.1f ms\n",
                mb, clients, reading.click_ms, reading.done_ms, double(reading.read_total) / 1048576.0,
                reading.worst_gap_ms);
    const Run stalled = send_once(clients, mb, false);
    std::printf("%d MB to %d clients that never read: click %.1f ms, all dropped after %.0f ms (%d still listed), "
                "worst GUI gap %.1f ms\n",
                mb, clients, stalled.click_ms, stalled.done_ms, stalled.listed_after, stalled.worst_gap_ms);
    // Only the stalled run decides the exit status: 0 when no client is still listed.
    return stalled.listed_after == 0 ? 0 : 1;
}
