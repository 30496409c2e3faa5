// The virtual serial tab under a flood: two pairs open and monitored through their panels, one
// end flooded from outside at full speed; at the panel of the other end: bytes shown against bytes
// sent, the event loop's lag while it runs (p50, p99, max), the time to catch up, and peak RSS.
//   bench_vport_tab [seconds, default 10]
#include "dialog_recorder.h"
#include "test_main.h"
#include "vport_test_support.h"

#include "app/main_window.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/tool_detection.h"
#include "virtualport/virtual_port_manager.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

inline char pattern_byte(quint64 i)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    return alphabet[i % 36];
}

qint64 shown_bytes(PortControlPanel *panel, quint64 *mismatch)
{
    const QString text = panel->receive_text->toPlainText();
    qint64 total = 0;
    quint64 at = 0;
    const QStringView all(text);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(start, end - start);
        start = end + 1;
        const qsizetype body = line.indexOf(QLatin1String("RECV: "));
        if (body < 0)
            continue;
        const QStringView bytes = line.mid(body + 6);
        for (const QChar c : bytes) {
            if (c.unicode() != static_cast<ushort>(pattern_byte(at)))
                ++*mismatch;
            ++at;
        }
        total += bytes.size();
    }
    return total;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1))];
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    vport_test::DeviceFolder folder;
    set_virtual_device_folder(folder.path());
    std::fflush(stdout);
    std::freopen("/dev/null", "w", stdout);

    corvane_test::DialogRecorder recorder;
    auto window = std::make_unique<EnhancedVorizuZovivede>();
    window->show();
    window->tab_widget->setCurrentIndex(3);
    for (int i = 0; i < 2; ++i) {
        recorder.dialog_answers << [](QDialog &) { return int(QDialog::Accepted); };
        window->create_virtual_btn->click();
    }
    if (window->virtual_ports.size() != 4) {
        std::fprintf(stderr, "could not create two pairs\n");
        return 1;
    }
    for (const auto &record : window->virtual_ports)
        window->virtual_port_panels.value(record->com)->open_btn->click();
    const QString flooded = folder.file(QStringLiteral("ttyV0"));
    const QString shown_at = folder.file(QStringLiteral("ttyV1"));

    const int fd = ::open(flooded.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    std::atomic<bool> run {true};
    std::atomic<quint64> written {0};
    std::thread writer([&] {
        char buffer[16384];
        quint64 at = 0;
        while (run.load()) {
            for (size_t i = 0; i < sizeof buffer; ++i)
                buffer[i] = pattern_byte(at + i);
            size_t done = 0;
            while (done < sizeof buffer && run.load()) {
                pollfd p {fd, POLLOUT, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::write(fd, buffer + done, sizeof buffer - done);
                if (n > 0)
                    done += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return;
            }
            at += done;
            written.store(at);
        }
    });

    // Event-loop lag: how late a 10 ms timer fires.
    std::vector<double> lags;
    QElapsedTimer since_tick;
    since_tick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        lags.push_back(std::max<double>(0.0, since_tick.nsecsElapsed() / 1e6 - 10.0));
        since_tick.restart();
    });
    ticker.start(10);

    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(seconds * 1000, [&] { run = false; });
    while (run.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    writer.join();
    const double flood_s = clock.elapsed() / 1000.0;
    ticker.stop();
    const quint64 sent = written.load();

    // Catch up: until the manager has counted every byte and the queued chunks are shown.
    QElapsedTimer catch_up;
    catch_up.start();
    while (catch_up.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const auto stats = window->virtual_port_manager->get_statistics(shown_at);
        if (stats && static_cast<quint64>(stats->receive_count) >= sent) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            break;
        }
    }
    const double catch_up_s = catch_up.elapsed() / 1000.0;
    PortControlPanel *panel = window->virtual_port_panels.value(shown_at);
    quint64 mismatch = 0;
    const qint64 shown = shown_bytes(panel, &mismatch);
    const qint64 counted = window->virtual_port_manager->get_statistics(shown_at)->receive_count;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    ::close(fd);
    window->close();
    window.reset();
    set_virtual_device_folder(QStringLiteral("/dev"));

    std::fprintf(stderr, "flood %.1f s: sent %llu bytes (%.2f MB/s), counted %lld, shown %lld, out of order %llu -> %s\n",
                 flood_s, static_cast<unsigned long long>(sent), sent / flood_s / 1e6, counted,
                 static_cast<long long>(shown), static_cast<unsigned long long>(mismatch),
                 (static_cast<quint64>(shown) == sent && mismatch == 0) ? "equal" : "NOT EQUAL");
    std::fprintf(stderr, "event-loop lag during the flood: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu ticks)\n",
                 percentile(lags, 0.5), percentile(lags, 0.99), percentile(lags, 1.0), lags.size());
    std::fprintf(stderr, "caught up %.2f s after the flood; peak RSS %.1f MB\n", catch_up_s, usage.ru_maxrss / 1024.0);
    return (static_cast<quint64>(shown) == sent && mismatch == 0) ? 0 : 2;
}
