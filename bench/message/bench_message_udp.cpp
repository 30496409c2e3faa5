// UDP receive under load, beside a plain C epoll receiver in the same run: a loopback sender
// process sends the same paced datagrams to the window's socket and to the plain receiver; the
// window runs on a real X server (Xvfb). Reports CPU against the plain receiver's, loss, how late
// rows reach the table and the benchmark's check timer fires, and resident memory per row.
//
//   build/bench/bench_message_udp [datagrams-per-second] [seconds]     (default 20000 10)

#include "test_main.h"

#include "app/main_window.h"
#include "bench_support.h"
#include "loopback_peer.h"

#include <QComboBox>
#include <QPaintEvent>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <thread>

namespace {

constexpr int kDatagramSize = 40;

// "t=<send time in ns> n=<number>" padded with dots to 40 bytes.
void make_datagram(char *out, qint64 sent_ns, long long number)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "t=%lld n=%lld ", static_cast<long long>(sent_ns), number);
    std::memset(out, '.', kDatagramSize);
    std::memcpy(out, text, size_t(std::min(n, kDatagramSize)));
}

long long run_sender(int fd, quint16 app_port, quint16 plain_port, int rate, int seconds)
{
    const sockaddr_in to_app = bench::loopback(app_port);
    const sockaddr_in to_plain = bench::loopback(plain_port);
    const long long total = static_cast<long long>(rate) * seconds;
    const qint64 start = bench::monotonic_ns();
    long long sent = 0;
    char datagram[kDatagramSize];
    // Paced in 1 ms steps: each step sends what the rate allows up to that moment.
    while (sent < total) {
        const long long due = std::min<long long>(total, (bench::monotonic_ns() - start) * rate / 1000000000);
        for (; sent < due; ++sent) {
            make_datagram(datagram, bench::monotonic_ns(), sent);
            sendto(fd, datagram, kDatagramSize, 0, reinterpret_cast<const sockaddr *>(&to_plain), sizeof to_plain);
            sendto(fd, datagram, kDatagramSize, 0, reinterpret_cast<const sockaddr *>(&to_app), sizeof to_app);
        }
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < 3; ++i)
        sendto(fd, "stop", 4, 0, reinterpret_cast<const sockaddr *>(&to_plain), sizeof to_plain);
    return sent;
}

} // namespace

int main(int argc, char *argv[])
{
    const int rate = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const long long expected = static_cast<long long>(rate) * seconds;

    bench::XvfbDisplay display;
    quint16 plain_port = 0, sender_port = 0;
    const int plain_fd = bench::bound_socket(SOCK_DGRAM, plain_port);
    const int sender_fd = bench::bound_socket(SOCK_DGRAM, sender_port);
    const quint16 app_port = corvane_test::unused_udp_port();
    if (plain_fd < 0 || sender_fd < 0 || app_port == 0) {
        std::puts("no loopback sockets");
        return 1;
    }
    bench::Child plain([&] { return bench::plain_udp_receiver(plain_fd, 5000); });
    bench::Child sender([&] { return run_sender(sender_fd, app_port, plain_port, rate, seconds); });
    close(plain_fd);
    close(sender_fd);

    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    EnhancedVorizuZovivede window;
    window.show();
    window.tab_widget->setCurrentWidget(window.message_tab);
    window.message_conn_type_combo->setCurrentIndex(2);
    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_local_port_edit->setText(QString::number(app_port));
    window.message_conn_btn->click();
    if (!window.message_udp_socket) {
        std::puts("udp did not bind");
        return 1;
    }
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }

    const int rows_before = window.message_table->rowCount();
    const int records_before = window.message_received_data.size();
    const qint64 rss_before = bench::resident_bytes();
    const double cpu_before = bench::self_cpu_seconds();
    const double x_cpu_before = display.running() ? bench::process_cpu_seconds(display.pid()) : 0;
    const qint64 start_ns = bench::monotonic_ns();

    // How long rows took from the sender's clock to the table (both clocks are CLOCK_MONOTONIC of
    // this machine), taken as the rows go in, for at most about 1 000 rows a second. The probes
    // wake the window for nothing of their own: a timer of their own would cost the window a
    // wake-up per tick (at 10 ms, about a third of what an idle window spends), and reading every
    // row's text a part of what a row costs under a flood.
    std::vector<double> timer_lags, row_lags;
    const int stride = std::max(1, rate / 1000);
    QObject::connect(window.message_table->model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        const qint64 now = bench::monotonic_ns();
        const MessageRecordList &records = window.message_received_data;
        for (int row = first; row <= last && row < records.size(); ++row) {
            if (row % stride != 0)
                continue;
            const QString text = records.content(row);
            if (text.startsWith(QLatin1String("t=")))
                row_lags.push_back(double(now - text.mid(2, text.indexOf(QLatin1Char(' ')) - 2).toLongLong()) / 1e6);
        }
    });
    struct PaintCounter : QObject {
        long long paints = 0, area = 0, full = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++paints;
                for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                    area += qint64(r.width()) * r.height();
            }
            return false;
        }
    } paint_counter;
    window.message_table->viewport()->installEventFilter(&paint_counter);
    plain.go();
    sender.go();

    // Until every datagram is logged and shown, or nothing new came for two seconds after the
    // send time. The window runs its own event loop meanwhile; the check is a timer, every 50 ms
    // under a flood (where the event loop's lateness is the point) and every 200 ms below 2 000
    // datagrams a second (where the window's CPU is: each wake-up of the window for the check
    // costs it about as much as an idle window spends in the same time).
    const int check_ms = rate >= 2000 ? 50 : 200;
    int logged = 0;
    QElapsedTimer quiet;
    quiet.start();
    QEventLoop loop;
    QTimer check;
    // The check's timer also tells how late the event loop lets a timer fire.
    check.setTimerType(Qt::PreciseTimer);
    qint64 last_tick = bench::monotonic_ns();
    QObject::connect(&check, &QTimer::timeout, [&] {
        const qint64 tick = bench::monotonic_ns();
        timer_lags.push_back(std::max(0.0, double(tick - last_tick) / 1e6 - check_ms));
        last_tick = tick;
        const int now = window.message_received_data.size() - records_before;
        if (now != logged) {
            logged = now;
            quiet.restart();
        }
        const bool all_shown = window.message_table->rowCount() - rows_before >= logged;
        if ((logged >= expected && all_shown) ||
            (bench::monotonic_ns() - start_ns > qint64(seconds) * 1000000000 && quiet.elapsed() > 2000))
            loop.quit();
    });
    check.start(check_ms);
    loop.exec();
    check.stop();
    const double wall = double(bench::monotonic_ns() - start_ns) / 1e9;
    const double cpu = bench::self_cpu_seconds() - cpu_before;
    const double x_cpu = display.running() ? bench::process_cpu_seconds(display.pid()) - x_cpu_before : 0;
    const qint64 rss_growth = bench::resident_bytes() - rss_before;

    long long sent = 0, plain_count = 0;
    double sender_cpu = 0, plain_cpu = 0;
    sender.finish(sent, sender_cpu);
    plain.finish(plain_count, plain_cpu);

    const int shown = window.message_table->rowCount() - rows_before;
    std::printf("UDP receive, %d datagrams/s of %d bytes for %d s, window on %s\n", rate, kDatagramSize, seconds,
                display.platform());
    std::printf("sent %lld; window logged %d, table rows %d (%s); plain receiver got %lld\n", sent, logged, shown,
                logged == sent && shown == logged ? "none lost" : "SOME LOST", plain_count);
    std::printf("window CPU %.3f s over %.1f s = %.1f %% of one core, %.2f us per datagram\n", cpu, wall,
                100 * cpu / wall, 1e6 * cpu / double(std::max<long long>(1, sent)));
    std::printf("plain C receiver CPU %.3f s = %.2f us per datagram; ratio window/plain %.2f\n", plain_cpu,
                1e6 * plain_cpu / double(std::max<long long>(1, plain_count)), plain_cpu > 0 ? cpu / plain_cpu : 0.0);
    if (display.running())
        std::printf("X server CPU meanwhile %.3f s\n", x_cpu);
    std::printf("row lag (sender to table, as rows go in): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                bench::percentile(row_lags, 0.5), bench::percentile(row_lags, 0.99),
                bench::percentile(row_lags, 1.0));
    std::printf("lateness of a %d ms timer: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu samples)\n", check_ms,
                bench::percentile(timer_lags, 0.5), bench::percentile(timer_lags, 0.99),
                bench::percentile(timer_lags, 1.0), timer_lags.size());
    std::printf("table paints %lld, mean painted area %.0f px (viewport %d x %d)\n", paint_counter.paints,
                paint_counter.paints ? double(paint_counter.area) / double(paint_counter.paints) : 0.0,
                window.message_table->viewport()->width(), window.message_table->viewport()->height());
    std::printf("resident memory growth %.1f MB = %.0f B per row\n", double(rss_growth) / 1e6,
                double(rss_growth) / double(std::max(1, logged)));
    return logged == sent && shown == logged ? 0 : 1;
}
