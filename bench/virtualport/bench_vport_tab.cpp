// The virtual serial tab under streams and floods. Two pairs are open and monitored through their
// panels; one end of the first pair is fed from outside and the panel of the other end shows it.
// Beside it, in the same run, a plain `cat` reads the second pair fed with the same stream.
//
// Phases (each for the given seconds):
//   endless  printable bytes without a line break, at the rate
//   lines    short lines ("line 1234567\n"), at the rate
//   binary   every byte value (pseudo-random), at the rate, HEX display off
//   flood    short lines, unpaced (as fast as the pty takes them)
// For each: bytes sent / counted / shown (shown compared byte for byte for endless and lines),
// event-loop lag of a 10 ms timer (p50, p99, max), CPU of the tool and of the cat, the time to
// catch up after the stream, resident memory. Then the close: a flood of short lines runs and the
// window is asked to close as a user's click would (an event at the end of the queue); reported
// are how late the close reached the window and when its close sequence had finished.
//   bench_vport_tab [seconds, default 10] [rate in B/s, default 300000] [phases, default all]
// Run under a real X server with: xvfb-run -a env QT_QPA_PLATFORM=xcb bench_vport_tab
#include "dialog_recorder.h"
#include "window_fixture.h"
#include "test_main.h"
#include "vport_test_support.h"

#include "app/main_window.h"
#include "common/child_process.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/tool_detection.h"
#include "virtualport/virtual_data_gate.h"
#include "virtualport/virtual_port_manager.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Shape { endless, lines, binary };

// The bytes of a stream, the same for the tool's pair and for cat's.
class Stream
{
public:
    explicit Stream(Shape shape)
        : shape_(shape)
    {
    }
    void fill(char *out, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = next();
    }
    char next()
    {
        switch (shape_) {
        case Shape::endless: {
            static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
            return alphabet[at_++ % 36];
        }
        case Shape::lines: {
            if (line_at_ >= line_.size()) {
                line_ = "line " + QByteArray::number(line_number_++) + '\n';
                line_at_ = 0;
            }
            ++at_;
            return line_.at(line_at_++);
        }
        case Shape::binary:
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            ++at_;
            return static_cast<char>(state_ >> 24);
        }
        return 0;
    }

private:
    Shape shape_;
    quint64 at_ = 0;
    quint64 state_ = 0x9e3779b97f4a7c15ull;
    QByteArray line_;
    int line_at_ = 0;
    quint64 line_number_ = 0;
};

int open_raw(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Writes the stream to fd at rate bytes per second (0: as fast as it goes) until stop.
void feed(int fd, Shape shape, qint64 rate, const std::atomic<bool> &stop, std::atomic<qint64> &written)
{
    Stream stream(shape);
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer(16384);
    qint64 done = 0;
    while (!stop.load()) {
        qint64 want = static_cast<qint64>(buffer.size());
        if (rate > 0) {
            const qint64 due = rate * clock.nsecsElapsed() / 1000000000;
            want = std::min<qint64>(want, due - done);
            if (want <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
        }
        stream.fill(buffer.data(), static_cast<size_t>(want));
        qint64 off = 0;
        while (off < want && !stop.load()) {
            pollfd p {fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::write(fd, buffer.data() + off, static_cast<size_t>(want - off));
            if (n > 0)
                off += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
        done += off;
        written.store(done);
    }
}

// The stream bytes that the panel's view shows, in order: the bodies of its "RECV: " lines joined.
// A body may hold line breaks of its own; every display line ends with one more.
QByteArray shown_stream(const QString &view)
{
    QByteArray out;
    const QStringView all(view);
    const QLatin1String tag("] RECV: ");
    qsizetype at = all.indexOf(tag);
    while (at >= 0) {
        const qsizetype body = at + tag.size();
        // The next display line starts with "[HH:MM:SS] "; the stream's bytes hold no '['.
        qsizetype next = all.indexOf(QLatin1String("\n["), body);
        const qsizetype end = next < 0 ? all.size() - 1 : next;
        out += all.mid(body, std::max<qsizetype>(0, end - body)).toUtf8();
        at = next < 0 ? -1 : all.indexOf(tag, next);
    }
    return out;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

double own_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double gui_thread_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double process_cpu_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double resident_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs the event loop for ms (waiting for events, as the application does, not spinning).
void run_events_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or limit_ms has passed; whether it held.
template <typename Done>
bool run_events_until(Done done, int limit_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit_ms)
            return false;
        run_events_for(10);
    }
    return true;
}

// Whether process pid holds the file at path open.
bool holds_open(qint64 pid, const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    }
    return false;
}

// Lateness of a 10 ms timer while it runs.
class LagProbe
{
public:
    LagProbe()
    {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            lags_.push_back(std::max<double>(0.0, since_.nsecsElapsed() / 1e6 - 10.0));
            since_.restart();
        });
    }
    void start()
    {
        lags_.clear();
        since_.start();
        ticker_.start(10);
    }
    void stop() { ticker_.stop(); }
    const std::vector<double> &lags() const { return lags_; }

private:
    QTimer ticker_;
    QElapsedTimer since_;
    std::vector<double> lags_;
};

struct Setup {
    vport_test::DeviceFolder folder;
    corvane_test::DialogRecorder recorder;
    std::unique_ptr<EnhancedVorizuZovivede> window;
    QString fed, shown_at, cat_fed, cat_reads;

    bool start()
    {
        set_virtual_device_folder(folder.path());
        window = std::make_unique<EnhancedVorizuZovivede>();
        // The start-up refreshes rebuild the panels; they run before the pairs are made.
        if (!corvane_test::wait_for_startup_refresh(*window))
            return false;
        window->resize(1600, 900);
        window->show();
        window->tab_widget->setCurrentIndex(3);
        for (int i = 0; i < 2; ++i) {
            recorder.dialog_answers << [](QDialog &) { return int(QDialog::Accepted); };
            window->create_virtual_btn->click();
        }
        if (window->virtual_ports.size() != 4)
            return false;
        // The tool shows ttyV1 (fed at ttyV0); cat reads ttyV3 (fed at ttyV2), which no panel opens.
        fed = folder.file(QStringLiteral("ttyV0"));
        shown_at = folder.file(QStringLiteral("ttyV1"));
        cat_fed = folder.file(QStringLiteral("ttyV2"));
        cat_reads = folder.file(QStringLiteral("ttyV3"));
        window->virtual_port_panels.value(shown_at)->open_btn->click();
        return window->virtual_port_manager->get_statistics(shown_at)->connected;
    }
    PortControlPanel *panel() const { return window->virtual_port_panels.value(shown_at); }
};

const char *shape_name(Shape shape)
{
    switch (shape) {
    case Shape::endless: return "endless";
    case Shape::lines: return "lines";
    case Shape::binary: return "binary";
    }
    return "?";
}

// One phase; returns false when bytes were lost or shown out of order.
bool run_phase(Setup &setup, Shape shape, qint64 rate, int seconds)
{
    // What the last phase left on its way to the window is shown before the view is cleared.
    run_events_until([&] { return setup.window->virtual_data_gate->backlog(setup.shown_at) == 0; }, 60000);
    PortControlPanel *panel = setup.panel();
    panel->clear_receive();
    panel->clear_stats();
    const int fd = open_raw(setup.fed);
    const int cat_fd = open_raw(setup.cat_fed);
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    const std::shared_ptr<ChildProcess> reader = ChildProcess::start({cat, setup.cat_reads});
    if (!run_events_until([&] { return holds_open(reader->pid(), setup.cat_reads); }, 10000))
        std::fprintf(stderr, "cat did not open %s\n", qPrintable(setup.cat_reads));

    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0}, cat_written {0};
    LagProbe lag;
    const double cpu_before = own_cpu_seconds();
    const double gui_before = gui_thread_cpu_seconds();
    const double cat_before = process_cpu_seconds(reader->pid());
    QElapsedTimer clock;
    clock.start();
    lag.start();
    std::thread writer([&] { feed(fd, shape, rate, stop, written); });
    std::thread cat_writer([&] { feed(cat_fd, shape, rate, stop, cat_written); });
    run_events_for(seconds * 1000);
    stop = true;
    writer.join();
    cat_writer.join();
    lag.stop();
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = own_cpu_seconds() - cpu_before;
    const double gui_cpu = gui_thread_cpu_seconds() - gui_before;
    const double cat_cpu = process_cpu_seconds(reader->pid()) - cat_before;
    const qint64 sent = written.load();

    // Caught up once the monitor has read every byte sent and the window has taken every chunk it
    // handed over: the monitor counts a chunk before it is queued for the window, so the counter
    // leads the view by what is still queued (up to the gate's bound, more while the GUI thread
    // is held up) until then.
    QElapsedTimer catch_up;
    catch_up.start();
    const bool caught_up = run_events_until(
        [&] {
            const auto stats = setup.window->virtual_port_manager->get_statistics(setup.shown_at);
            return stats && stats->receive_count >= sent &&
                   setup.window->virtual_data_gate->backlog(setup.shown_at) == 0;
        },
        120000);
    panel->flush_pending_lines();
    const double catch_up_s = catch_up.elapsed() / 1000.0;
    if (!caught_up)
        std::fprintf(stderr, "not caught up after %.0f s: %lld bytes still queued for the window\n", catch_up_s,
                     static_cast<long long>(setup.window->virtual_data_gate->backlog(setup.shown_at)));
    const qint64 counted = setup.window->virtual_port_manager->get_statistics(setup.shown_at)->receive_count;
    panel = setup.panel();
    const QString view = panel->receive_text->toPlainText();
    bool exact = true;
    QString shown_text = QStringLiteral("%1 characters").arg(view.size());
    if (shape != Shape::binary) {
        const QByteArray shown = shown_stream(view);
        QByteArray expected(static_cast<int>(sent), '\0');
        Stream(shape).fill(expected.data(), static_cast<size_t>(sent));
        exact = shown == expected;
        shown_text = QStringLiteral("%1 bytes, %2").arg(shown.size()).arg(exact ? "equal" : "NOT EQUAL");
    }
    exact = exact && counted == sent;
    reader->send_signal(SIGTERM);
    reader->wait_for_end(std::chrono::seconds(2));
    ::close(fd);
    ::close(cat_fd);

    std::fprintf(stderr,
                 "%-8s %s: %.1f s, sent %lld (%.0f B/s), counted %lld, shown %s; lag p50 %.1f ms, p99 %.1f ms, "
                 "max %.1f ms (%zu ticks); CPU: GUI thread %.1f %% of one core, whole process %.1f %% (its two "
                 "writers included), cat %.1f %% (peer, same stream); "
                 "caught up %.2f s after; RSS %.0f MB\n",
                 shape_name(shape), rate > 0 ? "paced" : "unpaced", wall, static_cast<long long>(sent), sent / wall,
                 static_cast<long long>(counted), qPrintable(shown_text), percentile(lag.lags(), 0.5),
                 percentile(lag.lags(), 0.99), percentile(lag.lags(), 1.0), lag.lags().size(), 100.0 * gui_cpu / wall,
                 100.0 * cpu / wall,
                 100.0 * cat_cpu / wall, catch_up_s, resident_mb());
    return exact;
}

// The close under a flood of short lines: how late it reaches the window, when it has finished.
void run_close(Setup &setup, int seconds)
{
    const int fd = open_raw(setup.fed);
    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    std::thread writer([&] { feed(fd, Shape::lines, 0, stop, written); });
    QElapsedTimer clock;
    clock.start();
    run_events_for(seconds * 1000);

    struct CloseWatch : QObject {
        QElapsedTimer *asked;
        double reached_ms = -1;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Close && reached_ms < 0)
                reached_ms = asked->nsecsElapsed() / 1e6;
            return false;
        }
    } watch;
    QElapsedTimer asked;
    watch.asked = &asked;
    setup.window->installEventFilter(&watch);
    double done_ms = -1;
    asked.start();
    // As a click on the close button: an event behind whatever is queued.
    EnhancedVorizuZovivede *window = setup.window.get();
    QMetaObject::invokeMethod(
        window,
        [window, &asked, &done_ms] {
            window->close();
            done_ms = asked.nsecsElapsed() / 1e6;
        },
        Qt::QueuedConnection);
    while (done_ms < 0 && asked.elapsed() < 120000)
        run_events_for(10);
    stop = true;
    writer.join();
    ::close(fd);
    std::fprintf(stderr,
                 "close   under an unpaced flood of short lines (%lld bytes sent in %d s before it): reached the "
                 "window after %.0f ms, close sequence done after %.0f ms (goal: takes effect within 1000 ms)\n",
                 static_cast<long long>(written.load()), seconds, watch.reached_ms, done_ms);
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const qint64 rate = argc > 2 ? std::max<qint64>(1, QByteArray(argv[2]).toLongLong()) : 300000;
    const QString phases = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("endless,lines,binary,flood,close");
    std::fflush(stdout);
    const QByteArray trace = qgetenv("VPORT_BENCH_TRACE");
    if (!std::freopen(trace.isEmpty() ? "/dev/null" : trace.constData(), "w", stdout))
        return 1;

    Setup setup;
    if (!setup.start()) {
        std::fprintf(stderr, "could not create and open the pairs\n");
        return 1;
    }
    bool ok = true;
    for (const QString &phase : phases.split(QLatin1Char(','))) {
        if (phase == QLatin1String("endless"))
            ok = run_phase(setup, Shape::endless, rate, seconds) && ok;
        else if (phase == QLatin1String("lines"))
            ok = run_phase(setup, Shape::lines, rate, seconds) && ok;
        else if (phase == QLatin1String("binary"))
            ok = run_phase(setup, Shape::binary, rate, seconds) && ok;
        else if (phase == QLatin1String("flood"))
            ok = run_phase(setup, Shape::lines, 0, seconds) && ok;
        else if (phase == QLatin1String("close"))
            run_close(setup, std::min(seconds, 5));
    }
    setup.window.reset();
    set_virtual_device_folder(QStringLiteral("/dev"));
    return ok ? 0 : 2;
}
