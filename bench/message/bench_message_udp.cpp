// UDP receive under load: a loopback sender at a fixed datagram rate; counts the datagrams logged
// against those sent and measures how late a 10 ms timer of the event loop fires meanwhile.
//
//   build/bench/bench_message_udp [datagrams-per-second] [seconds]     (default 20000 10)

#include "test_main.h"

#include "app/main_window.h"
#include "loopback_peer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int rate = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    EnhancedVorizuZovivede window;
    window.show();
    window.tab_widget->setCurrentWidget(window.message_tab);
    const quint16 port = corvane_test::unused_udp_port();
    window.message_conn_type_combo->setCurrentIndex(2);
    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_local_port_edit->setText(QString::number(port));
    window.message_conn_btn->click();
    if (!window.message_udp_socket) {
        std::puts("udp did not bind");
        return 1;
    }
    QCoreApplication::processEvents();
    const int rows_before = window.message_received_data.size();

    std::atomic<bool> sending{true};
    std::atomic<qint64> sent{0};
    std::thread sender([&] {
        corvane_test::UdpPeer peer;
        const QByteArray datagram("datagram payload of 40 bytes, numbered.");
        QElapsedTimer clock;
        clock.start();
        const qint64 total = qint64(rate) * seconds;
        // Paced in 1 ms steps: each step sends what the rate allows up to that moment.
        while (sent < total) {
            const qint64 due = std::min<qint64>(total, clock.nsecsElapsed() * rate / 1000000000);
            while (sent < due) {
                if (peer.send_to(port, datagram))
                    ++sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sending = false;
    });

    // Event-loop lag: how much later than due a 10 ms timer fires.
    std::vector<double> lags;
    QElapsedTimer tick_clock;
    tick_clock.start();
    qint64 last = tick_clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = tick_clock.nsecsElapsed();
        lags.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        last = now;
    });
    probe.start(10);
    QElapsedTimer clock;
    clock.start();
    while (sending)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    probe.stop();
    sender.join();
    const double send_s = double(clock.elapsed()) / 1000;
    // The rest of what was queued.
    QElapsedTimer drain;
    drain.start();
    int logged = 0;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const int now = window.message_received_data.size() - rows_before;
        if (now == sent || (now == logged && drain.elapsed() > 1000))
            break;
        if (now != logged)
            drain.restart();
        logged = now;
    }
    logged = window.message_received_data.size() - rows_before;

    std::sort(lags.begin(), lags.end());
    const auto percentile = [&](double p) {
        return lags.empty() ? 0.0 : lags[std::min(lags.size() - 1, size_t(p * double(lags.size())))];
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("UDP receive: %d datagrams/s for %d s (sending took %.1f s)\n", rate, seconds, send_s);
    std::printf("datagrams sent %lld, logged %d (%s)\n", static_cast<long long>(sent.load()), logged,
                logged == sent ? "all" : "SOME LOST");
    std::printf("event-loop lag of a 10 ms timer: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu samples)\n",
                percentile(0.50), percentile(0.99), lags.empty() ? 0.0 : lags.back(), lags.size());
    std::printf("peak RSS: %ld KiB\n", usage.ru_maxrss);
    return logged == sent ? 0 : 1;
}
