// The serial tab's receive path under real data rates: a socat pty pair, the tab on one end, a
// feeder thread writing the other end at a steady rate or as fast as the pty takes it; and, in the
// same run, plain readers (cat, and picocom where installed) on a pair of their own at the same
// rates, for the ratio.
//
// Shapes of the stream (every one with time stamps on):
//   lines    LF-ended text lines of 20 to 120 characters, line breaks on
//   endless  printable text without any line break, Auto Line Wrap off: one endless display line
//   binary   bytes 80..FF (never a whole UTF-8 chunk, so shown as HEX), line breaks on
//   hex      the text lines with HEX display on
// Reported per phase: bytes shown against bytes sent (the display's whole text checked against
// the stream), throughput, event-loop lag of a 10 ms probe timer (p50 / p99 / max), the GUI
// thread's and the whole tab's CPU, and peak RSS growth per MB received.
//
//   bench_serial_display                        every shape at 300 000 B/s and unpaced, then the peers
//   bench_serial_display --seconds 10           shorter phases (unpaced phases run half as long)
//   bench_serial_display --shapes lines,endless only these shapes
//   bench_serial_display --phase RATE SECONDS SHAPE   one tab phase (RATE 0 = unpaced)
//   bench_serial_display --peer NAME RATE SECONDS     one peer phase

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
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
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

enum class Shape { lines, endless, binary, hex };

const char *shape_name(Shape shape)
{
    switch (shape) {
    case Shape::lines:
        return "lines";
    case Shape::endless:
        return "endless";
    case Shape::binary:
        return "binary";
    case Shape::hex:
        return "hex";
    }
    return "?";
}

bool parse_shape(const QString &text, Shape *shape)
{
    for (Shape s : {Shape::lines, Shape::endless, Shape::binary, Shape::hex})
        if (text == QLatin1String(shape_name(s))) {
            *shape = s;
            return true;
        }
    return false;
}

// The bytes a device sends, reproducible from the start. None of them is '[', so a display line
// (or piece) that starts with "[HH:MM:SS] " is always the start of a chunk. (LF alone in the text
// lines, because a CR LF split between two chunks shows as two line breaks.)
class Stream
{
public:
    explicit Stream(Shape shape)
        : shape_(shape)
    {
    }

    char next()
    {
        const qint64 k = offset_++;
        if (shape_ == Shape::endless) {
            const char c = static_cast<char>(33 + (k * 31 + k / 97) % 94);
            return c == '[' ? '{' : c;
        }
        if (shape_ == Shape::binary) {
            seed_ = seed_ * 1103515245u + 12345u;
            return static_cast<char>(0x80 | (seed_ >> 24));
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

    Shape shape_;
    qint64 offset_ = 0;
    qint64 index_ = 0;
    QByteArray line_;
    int pos_ = 0;
    quint32 seed_ = 1;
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

double seconds_of(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds_of(usage);
}

double process_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return seconds_of(usage);
}

// CPU seconds of another process so far (user + system), from /proc.
double child_cpu_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Writes the stream to fd at rate bytes per second (0: as fast as the pty takes it) until stop;
// the feeder's own CPU goes to cpu.
void feed(int fd, qint64 rate, Shape shape, const std::atomic<bool> &stop, std::atomic<qint64> &written, double *cpu)
{
    const double cpu_start = thread_cpu_seconds();
    Stream stream(shape);
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer(64 * 1024);
    qint64 done = 0;
    while (!stop.load()) {
        const qint64 due = rate > 0 ? rate * clock.nsecsElapsed() / 1000000000 : done + qint64(buffer.size());
        if (due <= done) {
            ::usleep(500);
            continue;
        }
        const qint64 piece = std::min<qint64>(due - done, qint64(buffer.size()));
        for (qint64 i = 0; i < piece; ++i)
            buffer[size_t(i)] = stream.next();
        qint64 sent = 0;
        // At the stop the rest of the piece is not sent (the reader may no longer read).
        while (sent < piece && !stop.load()) {
            const ssize_t n = ::write(fd, buffer.data() + sent, size_t(piece - sent));
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            pollfd p {fd, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
        done += sent;
        written.store(done);
    }
    *cpu = thread_cpu_seconds() - cpu_start;
}

// Reads the display's text as it is written out and rebuilds the received bytes: every chunk is
// "[HH:MM:SS] " and its body, ended by the chunk's own line break when line breaks are on (the data
// holds no '[', so a '[' always starts the next chunk); a body is the bytes as text or their HEX
// form. Compares them with the stream as it goes, so even a display of gigabytes needs no copy.
class DisplayCheck : public QIODevice
{
public:
    DisplayCheck(Shape shape)
        : shape_(shape)
        , expected_(shape)
        , line_breaks_(shape != Shape::endless)
    {
        open(QIODevice::WriteOnly);
    }

    bool ok() const { return ok_ && at_end_ok(); }
    qint64 shown() const { return shown_; }
    qint64 chunks() const { return chunks_; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        for (qint64 i = 0; i < size && ok_; ++i)
            take(static_cast<unsigned char>(data[i]));
        return size;
    }

private:
    enum class State { prefix, body_start, text, hex_high, hex_low, hex_gap };

    void take(unsigned char b)
    {
        if (state_ == State::prefix) {
            prefix_ += char(b);
            if (prefix_.size() == 11) {
                const QByteArray &p = prefix_;
                ok_ = p.at(0) == '[' && p.at(3) == ':' && p.at(6) == ':' && p.at(9) == ']' && p.at(10) == ' ';
                prefix_.clear();
                state_ = State::body_start;
                ++chunks_;
            }
            return;
        }
        if (b == '[') {
            // The next chunk: this one must have ended with its own line break (or none when off).
            if (line_breaks_ ? !pending_break_ : pending_break_)
                ok_ = false;
            if (state_ == State::hex_high || state_ == State::body_start)
                ok_ = false;
            pending_break_ = false;
            state_ = State::prefix;
            prefix_ = "[";
            return;
        }
        if (line_breaks_ && b == '\n') {
            if (pending_break_)
                data('\n');
            pending_break_ = true;
            return;
        }
        if (pending_break_) {
            data('\n');
            pending_break_ = false;
        }
        if (state_ == State::body_start) {
            const bool hex_digit = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F');
            state_ = shape_ == Shape::hex || (shape_ == Shape::binary && hex_digit) ? State::hex_high : State::text;
        }
        switch (state_) {
        case State::text:
            data(char(b));
            break;
        case State::hex_high:
            high_ = digit(b);
            state_ = State::hex_low;
            break;
        case State::hex_low:
            data(char(high_ * 16 + digit(b)));
            state_ = State::hex_gap;
            break;
        case State::hex_gap:
            ok_ = ok_ && b == ' ';
            state_ = State::hex_high;
            break;
        default:
            ok_ = false;
        }
    }

    int digit(unsigned char b)
    {
        if (b >= '0' && b <= '9')
            return b - '0';
        if (b >= 'A' && b <= 'F')
            return b - 'A' + 10;
        ok_ = false;
        return 0;
    }

    void data(char c)
    {
        if (c != expected_.next())
            ok_ = false;
        ++shown_;
    }

    bool at_end_ok() const
    {
        if (chunks_ == 0)
            return shown_ == 0;
        return state_ != State::prefix && state_ != State::hex_high && state_ != State::hex_low
               && pending_break_ == line_breaks_;
    }

    Shape shape_;
    Stream expected_;
    bool line_breaks_;
    bool ok_ = true;
    bool pending_break_ = false;
    State state_ = State::prefix;
    QByteArray prefix_;
    int high_ = 0;
    qint64 shown_ = 0;
    qint64 chunks_ = 0;
};

struct Lags {
    std::vector<double> ms;
    QTimer probe;
    QElapsedTimer clock;
    qint64 expected_ns = 0;

    Lags()
    {
        ms.reserve(100000);
        probe.setTimerType(Qt::PreciseTimer);
        probe.setSingleShot(true);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            ms.push_back(double(std::max<qint64>(0, now - expected_ns)) / 1e6);
            expected_ns = now + 10 * 1000000;
            probe.start(10);
        });
    }
    void start()
    {
        clock.start();
        expected_ns = 10 * 1000000;
        probe.start(10);
    }
};

QString rate_text(qint64 rate)
{
    return rate > 0 ? QString::number(rate) + QStringLiteral(" B/s") : QStringLiteral("unpaced");
}

int run_phase(qint64 rate, int seconds, Shape shape)
{
    corvane_test::SocatPair pair;
    if (!pair.started()) {
        std::printf("socat did not start\n");
        return 1;
    }
    EnhancedVorizuZovivede window;
    window.resize(1200, 800);
    window.show();
    window.tab_widget->setCurrentIndex(0);
    window.port_combo->addItem(pair.a());
    window.port_combo->setCurrentText(pair.a());
    window.show_time->setChecked(true);
    window.auto_line_wrap->setChecked(shape != Shape::endless);
    window.hex_display->setChecked(shape == Shape::hex);
    window.toggle_serial();
    if (!window.is_serial_open()) {
        std::printf("could not open %s\n", qPrintable(pair.a()));
        return 1;
    }
    QTest::qWait(300); // first paint and the delayed text refreshes
    window.receive_display->clear();

    corvane_test::RawPty peer(pair.b());
    const qint64 rss_before_kb = status_kb("VmRSS");
    Lags lags;
    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    double feeder_cpu = 0;
    const double gui_cpu_start = thread_cpu_seconds();
    const double process_cpu_start = process_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    lags.start();
    std::thread feeder([&] { feed(peer.fd(), rate, shape, stop, written, &feeder_cpu); });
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
    const qint64 drain_ms = drain.elapsed();
    lags.probe.stop();
    const double gui_cpu = thread_cpu_seconds() - gui_cpu_start;
    const double tab_cpu = process_cpu_seconds() - process_cpu_start - feeder_cpu;
    const double total_seconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 peak_kb = status_kb("VmHWM");

    window.receive_display->flush();
    DisplayCheck check(shape);
    const bool write_ok = window.receive_text->write_to(&check);
    const qint64 shown = check.shown();
    const qint64 chunks = check.chunks();
    const bool content_ok = write_ok && check.ok() && shown == sent;

    const double mb = double(window.receive_count) / 1e6;
    const double per_mb = mb > 0 ? double(peak_kb - rss_before_kb) / 1024 / mb : 0.0;
    const double p50 = percentile(lags.ms, 0.5);
    const double p99 = percentile(lags.ms, 0.99);
    const double max = lags.ms.empty() ? 0.0 : *std::max_element(lags.ms.begin(), lags.ms.end());
    std::printf("tab %s, %s: sent %lld B in %.1f s (%.0f B/s), shown %lld B in %lld chunks, content %s\n",
                shape_name(shape), qPrintable(rate_text(rate)), static_cast<long long>(sent), feed_seconds,
                double(sent) / feed_seconds, static_cast<long long>(shown), static_cast<long long>(chunks),
                content_ok ? "equal" : "DIFFERENT");
    std::printf("  event-loop lag ms: p50 %.2f  p99 %.2f  max %.2f  (%zu probes)\n", p50, p99, max, lags.ms.size());
    std::printf("  CPU: GUI thread %.1f %%, whole tab %.1f %% of one core over %.1f s; drain after feed stop %.2f s\n",
                100.0 * gui_cpu / total_seconds, 100.0 * tab_cpu / total_seconds, total_seconds,
                double(drain_ms) / 1e3);
    std::printf("  peak RSS %.1f MB, +%.1f MB over %.2f MB received = %.2f MB per MB\n", double(peak_kb) / 1024,
                double(peak_kb - rss_before_kb) / 1024, mb, per_mb);
    std::printf("RESULT kind=tab shape=%s rate=%lld bps=%.0f equal=%d p50=%.2f p99=%.2f max=%.2f gui=%.2f cpu=%.2f permb=%.2f\n",
                shape_name(shape), static_cast<long long>(rate), double(sent) / feed_seconds, content_ok ? 1 : 0, p50,
                p99, max, 100.0 * gui_cpu / total_seconds, 100.0 * tab_cpu / total_seconds, per_mb);
    std::fflush(stdout);
    window.toggle_serial();
    return content_ok ? 0 : 2;
}

// A plain reader on one end of a pair of its own, the feeder on the other; its CPU and the rate it
// takes are the figures the tab is held against.
int run_peer(const QString &name, qint64 rate, int seconds)
{
    corvane_test::SocatPair pair;
    if (!pair.started()) {
        std::printf("socat did not start\n");
        return 1;
    }
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        std::printf("peer %s: not installed, skipped\n", qPrintable(name));
        return 0;
    }
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.setStandardErrorFile(QProcess::nullDevice());
    if (name == QLatin1String("picocom"))
        // picocom ends at the end of its input: it gets a pipe that stays open until the end.
        reader.start(program, {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("115200"), pair.a()});
    else
        reader.start(program, {pair.a()});
    if (!reader.waitForStarted(5000)) {
        std::printf("peer %s did not start\n", qPrintable(name));
        return 1;
    }
    QTest::qWait(300);
    corvane_test::RawPty peer(pair.b());
    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    double feeder_cpu = 0;
    const double cpu_start = child_cpu_seconds(reader.processId());
    QElapsedTimer wall;
    wall.start();
    std::thread feeder([&] { feed(peer.fd(), rate, Shape::lines, stop, written, &feeder_cpu); });
    QTest::qWait(seconds * 1000);
    stop = true;
    feeder.join();
    const double feed_seconds = double(wall.nsecsElapsed()) / 1e9;
    QTest::qWait(200);
    const double cpu = child_cpu_seconds(reader.processId()) - cpu_start;
    const double total_seconds = double(wall.nsecsElapsed()) / 1e9;
    reader.kill();
    reader.waitForFinished(5000);
    const double bps = double(written.load()) / feed_seconds;
    std::printf("peer %s, %s: %lld B in %.1f s (%.0f B/s), CPU %.2f %% of one core\n", qPrintable(name),
                qPrintable(rate_text(rate)), static_cast<long long>(written.load()), feed_seconds, bps,
                100.0 * cpu / total_seconds);
    std::printf("RESULT kind=peer name=%s rate=%lld bps=%.0f cpu=%.2f\n", qPrintable(name), static_cast<long long>(rate),
                bps, 100.0 * cpu / total_seconds);
    std::fflush(stdout);
    return 0;
}

// Runs this program again with args; collects its RESULT lines.
int run_child(const QStringList &args, QList<QMap<QString, QString>> *results)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForStarted() || !child.waitForFinished(15 * 60 * 1000)) {
        std::printf("%s did not finish\n", qPrintable(args.join(QLatin1Char(' '))));
        child.kill();
        child.waitForFinished();
        return 1;
    }
    for (const QByteArray &line : child.readAll().split('\n')) {
        if (line.startsWith("RESULT ")) {
            QMap<QString, QString> result;
            for (const QByteArray &pair : line.mid(7).split(' ')) {
                const int eq = pair.indexOf('=');
                if (eq > 0)
                    result.insert(QString::fromLatin1(pair.left(eq)), QString::fromLatin1(pair.mid(eq + 1)));
            }
            results->append(result);
        } else if (!line.isEmpty() && !line.startsWith("QStandardPaths") && !line.startsWith("[DEBUG]")
                   && !line.contains("propagateSizeHints")) {
            std::printf("%s\n", line.constData());
        }
    }
    std::fflush(stdout);
    return child.exitCode();
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (args.size() >= 4 && args[0] == QLatin1String("--phase")) {
        Shape shape = Shape::lines;
        if (!parse_shape(args[3], &shape))
            return 1;
        CorvaneApplication app(argc, argv);
        return run_phase(args[1].toLongLong(), args[2].toInt(), shape);
    }
    if (args.size() >= 4 && args[0] == QLatin1String("--peer")) {
        QCoreApplication app(argc, argv);
        return run_peer(args[1], args[2].toLongLong(), args[3].toInt());
    }

    int seconds = 30;
    const int at = int(args.indexOf(QStringLiteral("--seconds")));
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(1, args[at + 1].toInt());
    QList<Shape> shapes = {Shape::lines, Shape::endless, Shape::binary, Shape::hex};
    const int shapes_at = int(args.indexOf(QStringLiteral("--shapes")));
    if (shapes_at >= 0 && shapes_at + 1 < args.size()) {
        shapes.clear();
        for (const QString &name : args[shapes_at + 1].split(QLatin1Char(','))) {
            Shape shape;
            if (parse_shape(name, &shape))
                shapes << shape;
        }
    }
    QCoreApplication app(argc, argv);
    int status = 0;
    QList<QMap<QString, QString>> results;
    const QList<qint64> rates = {300000, 0};
    // Each phase in a process of its own, so that peak RSS belongs to that phase alone.
    for (const qint64 rate : rates)
        for (const Shape shape : shapes) {
            const int length = rate > 0 ? seconds : std::max(1, seconds / 2);
            status = std::max(status, run_child({QStringLiteral("--phase"), QString::number(rate), QString::number(length),
                                                 QLatin1String(shape_name(shape))},
                                                &results));
        }
    for (const qint64 rate : rates)
        for (const QString &peer : {QStringLiteral("cat"), QStringLiteral("picocom")})
            status = std::max(status, run_child({QStringLiteral("--peer"), peer, QString::number(rate),
                                                 QString::number(rate > 0 ? seconds : std::max(1, seconds / 2))},
                                                &results));

    std::printf("\n| Shape | Rate | B/s taken | Content | Lag p50 / p99 / max (ms) | GUI thread CPU | Tab CPU | "
                "vs cat | RSS per MB |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &r : results) {
        if (r.value(QStringLiteral("kind")) != QLatin1String("tab"))
            continue;
        double cat_cpu = 0;
        for (const auto &p : results)
            if (p.value(QStringLiteral("kind")) == QLatin1String("peer") && p.value(QStringLiteral("name")) == QLatin1String("cat")
                && p.value(QStringLiteral("rate")) == r.value(QStringLiteral("rate")))
                cat_cpu = p.value(QStringLiteral("cpu")).toDouble();
        const double cpu = r.value(QStringLiteral("cpu")).toDouble();
        std::printf("| %s | %s | %s | %s | %s / %s / %s | %s %% | %s %% | %s | %s MB |\n",
                    qPrintable(r.value(QStringLiteral("shape"))), qPrintable(rate_text(r.value(QStringLiteral("rate")).toLongLong())),
                    qPrintable(r.value(QStringLiteral("bps"))),
                    r.value(QStringLiteral("equal")) == QLatin1String("1") ? "equal" : "DIFFERENT",
                    qPrintable(r.value(QStringLiteral("p50"))), qPrintable(r.value(QStringLiteral("p99"))),
                    qPrintable(r.value(QStringLiteral("max"))), qPrintable(r.value(QStringLiteral("gui"))),
                    qPrintable(r.value(QStringLiteral("cpu"))),
                    cat_cpu > 0 ? qPrintable(QString::number(cpu / cat_cpu, 'f', 1) + QStringLiteral("x")) : "-",
                    qPrintable(r.value(QStringLiteral("permb"))));
    }
    for (const auto &p : results)
        if (p.value(QStringLiteral("kind")) == QLatin1String("peer"))
            std::printf("| peer %s | %s | %s | | | | %s %% | | |\n", qPrintable(p.value(QStringLiteral("name"))),
                        qPrintable(rate_text(p.value(QStringLiteral("rate")).toLongLong())),
                        qPrintable(p.value(QStringLiteral("bps"))), qPrintable(p.value(QStringLiteral("cpu"))));
    return status;
}
