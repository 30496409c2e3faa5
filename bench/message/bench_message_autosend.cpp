// Auto-send at its smallest interval (100 ms) in all three modes at once, one window per mode,
// each against a loopback peer that counts what it receives.
//
//   build/bench/bench_message_autosend [seconds]     (default 60)

#include "test_main.h"

#include "app/main_window.h"
#include "loopback_peer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Pure ASCII, so its 32 characters are also 32 bytes in UTF-8, and a peer's byte total divided by
// 32 gives whole messages.
const QString kPayload = QStringLiteral("auto-send payload of 32 bytes...");

// Puts one window into the mode picked by the combo's index: main() passes 0 for TCP server, 1 for
// TCP client and 2 for UDP. The interval of 100 set here must stay equal to the 100 in main()'s
// expected tick count. Ports and the target are left to the caller, since they differ by mode.
void prepare(EnhancedVorizuZovivede &window, int mode)
{
    window.message_conn_type_combo->setCurrentIndex(mode);
    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_send_text->setPlainText(kPayload);
    window.message_send_interval->setValue(100);
    window.message_loop_count->setValue(0);
}

// Counts logged sends by the end of the type text, so one test serves all three modes. main()
// multiplies the result by the payload size, which holds only while one row stands for one payload
// sent.
int send_rows(const EnhancedVorizuZovivede &window)
{
    int rows = 0;
    for (const MessageRecord &record : window.message_received_data) {
        if (record.type.endsWith(QLatin1String(" Send")))
            ++rows;
    }
    return rows;
}

// Runs the GUI event loop until done() holds, which timers and queued signals of the windows need
// to make progress. The condition is tested before the clock, so one that already holds returns
// true without handling any event. A condition that stays false makes this a plain timed wait.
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
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    std::atomic<bool> stop{false};

    // TCP server mode: one client of ours reads.
    EnhancedVorizuZovivede server_window;
    prepare(server_window, 0);
    // Port 0 lets the system choose a free port; the real one is read back from the server's local
    // endpoint below.
    server_window.message_local_port_edit->setText(QStringLiteral("0"));
    server_window.message_conn_btn->click();
    Ipv4Endpoint server;
    if (!server_window.message_tcp_server || !server_window.message_tcp_server->local_endpoint(server))
        return 1;
    corvane_test::TcpPeer server_reader;
    if (!server_reader.connect_to(server.port))
        return 1;
    // Auto-send starts only after the window lists its client, so the first tick has a receiver.
    spin_until([&] { return server_window.message_client_list->count() == 1; }, 3000);

    // TCP client mode: a listener of ours reads.
    EnhancedVorizuZovivede client_window;
    prepare(client_window, 1);
    corvane_test::TcpListener listener;
    client_window.message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
    client_window.message_target_port_edit->setText(QString::number(listener.port()));
    client_window.message_conn_btn->click();
    corvane_test::TcpPeer client_reader;
    if (!listener.accept(client_reader) ||
        !spin_until([&] { return bool(client_window.message_tcp_socket); }, 3000))
        return 1;

    // UDP mode: a socket of ours reads.
    EnhancedVorizuZovivede udp_window;
    prepare(udp_window, 2);
    corvane_test::UdpPeer udp_reader;
    udp_window.message_local_port_edit->setText(QString::number(corvane_test::unused_udp_port()));
    udp_window.message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
    udp_window.message_target_port_edit->setText(QString::number(udp_reader.port()));
    udp_window.message_conn_btn->click();
    if (!udp_window.message_udp_socket)
        return 1;

    // Each total is added to by one reader thread and loaded by main() after the joins.
    std::atomic<qint64> server_bytes{0}, client_bytes{0}, udp_bytes{0};
    const auto read_tcp = [&stop](corvane_test::TcpPeer &peer, std::atomic<qint64> &count) {
        while (!stop) {
            const QByteArray got = peer.read_exactly(65536, 100);
            count += got.size();
        }
    };
    // Every early return lies above this line: destroying a std::thread that is still joinable
    // would terminate the program.
    std::thread t1(read_tcp, std::ref(server_reader), std::ref(server_bytes));
    std::thread t2(read_tcp, std::ref(client_reader), std::ref(client_bytes));
    std::thread t3([&] {
        QByteArray got;
        while (!stop) {
            if (udp_reader.receive(got, 100))
                udp_bytes += got.size();
        }
    });

    QElapsedTimer clock;
    clock.start();
    // One clock, started before the first box is checked, serves all three windows.
    for (auto *window : {&server_window, &client_window, &udp_window})
        window->message_auto_send->setChecked(true);
    // Stopped half-way between two ticks, so that the count expected is not a matter of a moment.
    spin_until([&] { return clock.elapsed() >= seconds * 1000 + 50; }, seconds * 1000 + 1000);
    const qint64 elapsed = clock.elapsed();
    // Sending ends before the peers get their extra half second, so no new payload can arrive late
    // and upset the comparison.
    for (auto *window : {&server_window, &client_window, &udp_window})
        window->message_auto_send->setChecked(false);
    // Let the peers read the last messages.
    spin_until([] { return false; }, 500);
    stop = true;
    t1.join();
    t2.join();
    t3.join();

    // One tick at 10 ms, then one per 100 ms interval.
    const qint64 expected = 1 + elapsed / 100;
    const qint64 size = kPayload.toUtf8().size();
    const struct {
        const char *mode;
        EnhancedVorizuZovivede *window;
        qint64 received;
    } results[] = {{"TCP server", &server_window, server_bytes.load()},
                   {"TCP client", &client_window, client_bytes.load()},
                   {"UDP", &udp_window, udp_bytes.load()}};
    std::printf("auto-send, interval 100 ms, %.1f s, payload %lld bytes\n", double(elapsed) / 1000,
                static_cast<long long>(size));
    bool ok = true;
    for (const auto &result : results) {
        const qint64 sent = qint64(send_rows(*result.window)) * size;
        std::printf("%-10s ticks %d of %lld expected; bytes sent %lld, peer received %lld (%s)\n", result.mode,
                    result.window->message_auto_send_count, static_cast<long long>(expected),
                    static_cast<long long>(sent), static_cast<long long>(result.received),
                    sent == result.received ? "equal" : "DIFFERENT");
        // Only the byte totals decide the exit code; the tick count is just printed. With 601
        // rows, 601 * 32 = 19232 bytes must have reached the peer.
        ok = ok && sent == result.received;
    }
    return ok ? 0 : 1;
}
