// The serial tab's receive path under real data rates: a socat pty pair, the tab on one end with
// time stamps and line breaks on, a feeder thread writing the other end at a steady rate.
//
// Reports per phase: bytes shown against bytes sent (content checked), event-loop lag of a probe
// timer (p50 / p99 / max), the GUI thread's CPU share, and peak RSS growth per MB received.
//
//   bench_serial_display                 all three phases, each in a fresh process
//   bench_serial_display --seconds 10    shorter phases
//   bench_serial_display --phase RATE SECONDS   one phase (RATE 0 = unpaced)
//   --flat                               data without line breaks instead of text lines
//   --hex                                HEX display on

#include "app/main_window.h"
#include "common/log_text_view.h"
#include "serial/receive_display.h"
#include "socat_pair.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The bytes a device sends, reproducible from the start: text lines of 20 to 120 characters ended by
// LF ("lines"), or one endless run of printable characters without a break ("flat"). Neither holds
// '[', so a display line that starts with "[HH:MM:SS] " is always the start of a chunk. (LF alone,
// because a CR LF split between two chunks shows as two line breaks, which the check below could
// not tell from the chunk's own line break.)
class Stream
{
public:
    explicit Stream(bool lines)
        : lines_(lines)
    {
    }

    char next()
    {
        if (!lines_) {
            const qint64 k = offset_++;
            char c = static_cast<char>(33 + (k * 31 + k / 97) % 94);
            return c == '[' ? '{' : c;
        }
        if (pos_ >= line_.size()) {
            line_ = make_line(index_++);
            pos_ = 0;
        }
        return line_.at(pos_++);
    }

private:
    static QByteArray make_line(qint64 k)
    {
        static const char *const words[] = {"temp=23.5", "hum=41%", "OK", "ERROR", "rx", "tx", "status:", "0x1F",
                                            "voltage", "3.31V", "id", "sensor", "ready", "ack", "seq", "-"};
        QByteArray line = "#" + QByteArray::number(k).rightJustified(7, '0');
        const int length = 20 + int((k * 37) % 100);
        for (int j = 0; line.size() < length; ++j)
            line += ' ' + QByteArray(words[(k * 7 + j * 3) % 16]);
        return line.left(length) + "\n";
    }

    bool lines_;
    qint64 offset_ = 0;
    qint64 index_ = 0;
    QByteArray line_;
    int pos_ = 0;
};

qint64 status_kb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

double thread_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Writes the stream to fd at rate bytes per second (0: as fast as the pty takes it) until stop.
void feed(int fd, qint64 rate, bool lines, const std::atomic<bool> &stop, std::atomic<qint64> &written)
{
    Stream stream(lines);
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer(64 * 1024);
    qint64 done = 0;
    while (!stop.load()) {
        qint64 due = rate > 0 ? rate * clock.nsecsElapsed() / 1000000000 : done + qint64(buffer.size());
        if (due <= done) {
            ::usleep(500);
            continue;
        }
        const qint64 piece = std::min<qint64>(due - done, qint64(buffer.size()));
        for (qint64 i = 0; i < piece; ++i)
            buffer[size_t(i)] = stream.next();
        qint64 sent = 0;
        // At the stop the rest of the piece is not sent (the GUI thread no longer reads).
        while (sent < piece && !stop.load()) {
            const ssize_t n = ::write(fd, buffer.data() + sent, size_t(piece - sent));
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

// With HEX display every chunk is one line "[HH:MM:SS] 41 42 0A".
bool compare_hex_display(const QString &text, bool lines, qint64 *shown, qint64 *chunks)
{
    Stream expected(lines);
    *shown = 0;
    *chunks = 0;
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        const QString &row = rows.at(i);
        if (row.isEmpty() && i == rows.size() - 1)
            break;
        if (row.size() < 13 || row.at(0) != QLatin1Char('[') || row.at(9) != QLatin1Char(']'))
            return false;
        ++*chunks;
        for (int k = 11; k + 1 < row.size(); k += 3) {
            bool ok = false;
            const int value = row.mid(k, 2).toInt(&ok, 16);
            if (!ok || static_cast<char>(value) != expected.next())
                return false;
            ++*shown;
        }
    }
    return true;
}

// Rebuilds the received bytes from the display's plain text: a line that starts with the time
// prefix begins a chunk; the line break before such a line (or at the very end) is the chunk's own,
// every other one was an LF of the data. Returns false if a chunk line lacks its prefix.
bool compare_display(const QString &text, bool lines, bool hex, qint64 *shown, qint64 *chunks)
{
    if (hex)
        return compare_hex_display(text, lines, shown, chunks);
    const auto is_chunk_start = [](const QString &line) {
        return line.size() >= 11 && line.at(0) == QLatin1Char('[') && line.at(3) == QLatin1Char(':')
               && line.at(6) == QLatin1Char(':') && line.at(9) == QLatin1Char(']') && line.at(10) == QLatin1Char(' ');
    };
    Stream expected(lines);
    const QStringList rows = text.split(QLatin1Char('\n'));
    *shown = 0;
    *chunks = 0;
    bool ok = true;
    const auto take = [&](QChar c) {
        if (ok && c.unicode() != static_cast<unsigned char>(expected.next()))
            ok = false;
        ++*shown;
    };
    for (int i = 0; i < rows.size(); ++i) {
        const QString &row = rows.at(i);
        int from = 0;
        if (is_chunk_start(row)) {
            from = 11;
            ++*chunks;
        } else if (i == 0 || (i == rows.size() - 1 && row.isEmpty())) {
            if (!row.isEmpty())
                return false;
            continue;
        }
        for (int k = from; k < row.size(); ++k)
            take(row.at(k));
        if (i + 1 < rows.size() && !is_chunk_start(rows.at(i + 1)) && !(i + 2 == rows.size() && rows.at(i + 1).isEmpty())) {
            take(QLatin1Char('\n'));
        }
    }
    return ok;
}

int run_phase(qint64 rate, int seconds, bool lines, bool hex)
{
    corvane_test::SocatPair pair;
    if (!pair.started()) {
        std::printf("socat did not start\n");
        return 1;
    }
    EnhancedVorizuZovivede window;
    window.show();
    window.tab_widget->setCurrentIndex(0);
    window.port_combo->addItem(pair.a());
    window.port_combo->setCurrentText(pair.a());
    window.show_time->setChecked(true);
    window.auto_line_wrap->setChecked(true);
    window.hex_display->setChecked(hex);
    window.toggle_serial();
    if (!window.is_serial_open()) {
        std::printf("could not open %s\n", qPrintable(pair.a()));
        return 1;
    }
    QTest::qWait(300); // first paint and the delayed text refreshes
    window.receive_display->clear();

    corvane_test::RawPty peer(pair.b());
    const qint64 rss_before_kb = status_kb("VmRSS");

    // Probe: a precise 10 ms timer; lag is how late each timeout comes.
    std::vector<double> lags;
    lags.reserve(size_t(seconds) * 200);
    QElapsedTimer probe_clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setSingleShot(true);
    qint64 expected_ns = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probe_clock.nsecsElapsed();
        lags.push_back(double(std::max<qint64>(0, now - expected_ns)) / 1e6);
        expected_ns = now + 10 * 1000000;
        probe.start(10);
    });

    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    const double cpu_start = thread_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    probe_clock.start();
    expected_ns = 10 * 1000000;
    probe.start(10);
    std::thread feeder([&] { feed(peer.fd(), rate, lines, stop, written); });
    QTest::qWait(seconds * 1000);
    stop = true;
    feeder.join();
    const double feed_seconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 sent = written.load();

    // Let the tab take the rest.
    QElapsedTimer drain;
    drain.start();
    while (window.receive_count < sent && drain.elapsed() < 60000)
        QTest::qWait(10);
    probe.stop();
    const double cpu = thread_cpu_seconds() - cpu_start;
    const double total_seconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 peak_kb = status_kb("VmHWM");

    qint64 shown = 0;
    qint64 chunks = 0;
    window.receive_display->flush();
    const bool content_ok = compare_display(window.receive_text->toPlainText(), lines, hex, &shown, &chunks) && shown == sent;

    const double mb = double(window.receive_count) / 1e6;
    std::printf("phase %s, %s: sent %lld B in %.1f s (%.0f B/s), shown %lld B in %lld chunks, content %s\n",
                rate > 0 ? qPrintable(QString::number(rate) + QStringLiteral(" B/s")) : "unpaced",
                hex ? "HEX display" : lines ? "text lines" : "no line breaks",
                static_cast<long long>(sent), feed_seconds, double(sent) / feed_seconds, static_cast<long long>(shown),
                static_cast<long long>(chunks), content_ok ? "equal" : "DIFFERENT");
    std::printf("  event-loop lag ms: p50 %.2f  p99 %.2f  max %.2f  (%zu probes)\n", percentile(lags, 0.5),
                percentile(lags, 0.99), lags.empty() ? 0.0 : *std::max_element(lags.begin(), lags.end()), lags.size());
    std::printf("  GUI thread CPU: %.1f %% of %.1f s; drain after feed stop %.2f s\n", 100.0 * cpu / total_seconds,
                total_seconds, double(drain.elapsed()) / 1e3);
    std::printf("  peak RSS %.1f MB, +%.1f MB over %.2f MB received = %.1f MB per MB\n", double(peak_kb) / 1024,
                double(peak_kb - rss_before_kb) / 1024, mb, mb > 0 ? double(peak_kb - rss_before_kb) / 1024 / mb : 0.0);
    std::fflush(stdout);
    window.toggle_serial();
    return content_ok ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    const bool flat = args.contains(QStringLiteral("--flat"));
    const bool hex = args.contains(QStringLiteral("--hex"));
    if (args.size() >= 3 && args[0] == QLatin1String("--phase")) {
        CorvaneApplication app(argc, argv);
        return run_phase(args[1].toLongLong(), args[2].toInt(), !flat, hex);
    }

    int seconds = 30;
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(1, args[at + 1].toInt());
    QCoreApplication app(argc, argv);
    int status = 0;
    // Each phase in a process of its own, so that peak RSS belongs to that phase alone.
    for (const auto &phase : {std::make_pair(qint64(300000), seconds), std::make_pair(qint64(92160), seconds),
                              std::make_pair(qint64(0), std::max(1, seconds / 2))}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList child_args = {QStringLiteral("--phase"), QString::number(phase.first), QString::number(phase.second)};
        if (flat)
            child_args << QStringLiteral("--flat");
        if (hex)
            child_args << QStringLiteral("--hex");
        child.start(QCoreApplication::applicationFilePath(), child_args);
        if (!child.waitForStarted() || !child.waitForFinished(10 * 60 * 1000)) {
            std::printf("phase %lld did not finish\n", static_cast<long long>(phase.first));
            child.kill();
            child.waitForFinished();
            return 1;
        }
        status = std::max(status, child.exitCode());
    }
    return status;
}
