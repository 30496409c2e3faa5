// Serial ingest from an unpaced writer on a socat pty, the tab beside picocom in the same run:
// each reads its own pair while a writer thread pushes bytes as fast as the pty takes them. The
// rate is what the writer got in (a reader that falls behind holds the writer back); afterwards
// every byte is checked. The tab runs twice: paced at the goal's 1 MB/s, and unpaced (half as
// long). For the tab
// also the event-loop lag while it ingests and how much it had taken when the writer stopped.
// Goal: >= 1 MB/s, nothing lost, lag p99 < 50 ms.
//
//   bench_serial_ingest [--seconds N]    length of each run (default 10)

#include "app/main_window.h"
#include "common/log_text_view.h"
#include "serial/receive_display.h"
#include "serial_bench_support.h"
#include "socat_pair.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

using serial_bench::LagProbe;

namespace {

// Writes the stream into fd until stop, at rate bytes per second or (rate 0) as fast as it is
// taken; the count so far is in written.
void write_stream(int fd, qint64 rate, const std::atomic<bool> &stop, std::atomic<qint64> &written)
{
    qint64 done = 0;
    QByteArray piece;
    QElapsedTimer clock;
    clock.start();
    while (!stop.load()) {
        qint64 size = 16 * 1024;
        if (rate > 0) {
            const qint64 due = rate * clock.nsecsElapsed() / 1000000000 - done;
            if (due <= 0) {
                ::usleep(500);
                continue;
            }
            size = std::min(size, due);
        }
        piece = serial_bench::stream_bytes(done, size);
        qint64 sent = 0;
        while (sent < piece.size() && !stop.load()) {
            const ssize_t n = ::write(fd, piece.constData() + sent, size_t(piece.size() - sent));
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd p {fd, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
        done += sent;
        written.store(done);
    }
}

bool same_as_stream(const QByteArray &got, qint64 sent)
{
    return got.size() == sent && got == serial_bench::stream_bytes(0, sent);
}

int run_tab(int seconds, qint64 rate)
{
    corvane_test::SocatPair pair;
    if (!pair.started())
        return 1;
    EnhancedVorizuZovivede window;
    window.show();
    window.port_combo->addItem(pair.a());
    window.port_combo->setCurrentText(pair.a());
    window.baud_combo->setEditText(QStringLiteral("3000000"));
    // Without time stamps and line breaks of its own the display is exactly the bytes received.
    window.show_time->setChecked(false);
    window.auto_line_wrap->setChecked(false);
    window.toggle_serial();
    if (!window.is_serial_open())
        return 1;
    QTest::qWait(300);
    window.receive_display->clear();
    corvane_test::RawPty peer(pair.b());

    LagProbe probe;
    int polls = 0;
    const auto counter = QObject::connect(window.timer, &QTimer::timeout, [&polls] { ++polls; });
    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    const double cpu_start = serial_bench::thread_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    probe.start();
    std::thread writer([&] { write_stream(peer.fd(), rate, stop, written); });
    QTest::qWait(seconds * 1000);
    stop = true;
    writer.join();
    const double feed_seconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 sent = written.load();
    const qint64 taken_at_stop = window.receive_count;
    const int polls_at_stop = polls;
    QElapsedTimer drain;
    drain.start();
    while (window.receive_count < sent && drain.elapsed() < 120000)
        QTest::qWait(10);
    probe.stop();
    QObject::disconnect(counter);
    const double cpu = serial_bench::thread_cpu_seconds() - cpu_start;
    const double total = double(wall.nsecsElapsed()) / 1e9;
    window.receive_display->flush();
    const bool equal = same_as_stream(window.receive_text->toPlainText().toLatin1(), sent);

    std::printf("tab, %s: %.2f MB in %.1f s = %.2f MB/s from the writer; taken by the stop %.2f MB/s; %s\n",
                rate > 0 ? qPrintable(QStringLiteral("paced at %1 B/s").arg(rate)) : "unpaced", sent / 1e6,
                feed_seconds, sent / 1e6 / feed_seconds, taken_at_stop / 1e6 / feed_seconds,
                equal ? "every byte shown, in order" : "DISPLAY DIFFERS FROM WHAT WAS SENT");
    std::printf("  polls %.0f/s; event-loop lag ms: p50 %.2f  p99 %.2f  max %.2f; GUI thread CPU %.0f %%; drain %.2f s\n",
                polls_at_stop / feed_seconds, probe.p50(), probe.p99(), probe.max(), 100.0 * cpu / total,
                double(drain.elapsed()) / 1e3);
    std::fflush(stdout);
    window.toggle_serial();
    return equal ? 0 : 2;
}

int run_picocom(int seconds)
{
    const QString picocom = QStandardPaths::findExecutable(QStringLiteral("picocom"));
    if (picocom.isEmpty()) {
        std::printf("picocom: not installed (bash scripts/setup.sh installs it)\n");
        return 0;
    }
    corvane_test::SocatPair pair;
    QTemporaryDir dir;
    if (!pair.started() || !dir.isValid())
        return 1;
    const QString out = dir.filePath(QStringLiteral("picocom.out"));
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(out);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(picocom, {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("3000000"),
                            QStringLiteral("--exit-after"), QStringLiteral("3000"), pair.a()});
    if (!process.waitForStarted())
        return 1;
    QTest::qWait(500);
    corvane_test::RawPty peer(pair.b());
    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    QElapsedTimer wall;
    wall.start();
    std::thread writer([&] { write_stream(peer.fd(), 0, stop, written); });
    QTest::qWait(seconds * 1000);
    stop = true;
    writer.join();
    const double feed_seconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 sent = written.load();
    process.waitForFinished(120000); // it exits 3 s after the last byte
    QFile file(out);
    file.open(QIODevice::ReadOnly);
    const bool equal = same_as_stream(file.readAll(), sent);
    std::printf("picocom, unpaced: %.2f MB in %.1f s = %.2f MB/s from the writer; %s\n", sent / 1e6, feed_seconds,
                sent / 1e6 / feed_seconds, equal ? "every byte written out, in order" : "OUTPUT DIFFERS FROM WHAT WAS SENT");
    std::fflush(stdout);
    return equal ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    int seconds = 10;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(1, args[at + 1].toInt());
    const int paced = run_tab(seconds, 1000000);
    // Half as long: the display takes what an unpaced pty delivers only slowly, and at its end.
    const int unpaced = run_tab(std::max(1, seconds / 2), 0);
    const int pico = run_picocom(seconds);
    return std::max({paced, unpaced, pico});
}
