// The serial tab's sends against real socat ptys, with the event loop's lag measured throughout:
//   1. a 10 MB send to a peer that reads everything, beside a plain blocking writer of the same
//      bytes to the same kind of pair and reader (the ratio is the tab's time over the writer's);
//   2. a 4 MB send to a peer that stops reading for 1.5 s, then reads the rest.
// Every byte is checked at the peer. Goal: event-loop lag p99 < 50 ms in both, while the bytes go
// out. The echo of the whole text into the receive display comes after and is timed on its own.
//
//   bench_serial_send [--mb N]     size of the first send (default 10)

#include "app/main_window.h"
#include "serial_bench_support.h"
#include "serial/receive_display.h"
#include "serial/serial_port_worker.h"
#include "socat_pair.h"
#include "test_main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <atomic>
#include <cstdio>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using serial_bench::LagProbe;

namespace {

// Reads from fd until `total` bytes came (or 120 s passed), after an initial pause; the bytes are
// compared with what was sent.
void read_all(int fd, qint64 total, int pause_ms, const QByteArray &expected, std::atomic<qint64> &got,
              std::atomic<bool> &equal)
{
    if (pause_ms > 0)
        ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
    std::vector<char> buffer(64 * 1024);
    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    bool same = true;
    while (done < total && clock.elapsed() < 120000) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            same = same && std::equal(buffer.data(), buffer.data() + n, expected.constData() + done);
            done += n;
            got.store(done);
            continue;
        }
        pollfd p {fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    equal.store(same && done == total);
}

struct SendResult {
    double click_ms = 0; // the click's own work on the GUI thread (reading the send box, the payload)
    double seconds = 0;
    bool complete = false;
    double p50 = 0, p99 = 0, max = 0; // while the bytes go out: from the click until the last is written
    size_t probes = 0;
    double echo_ms = 0;                // inserting the echo line into the receive display, if not done yet
    double after_max = 0;              // the longest lag after that, the echo's insertion included
};

SendResult tab_send(const QByteArray &payload, int peer_pause_ms, const char *baud)
{
    SendResult out;
    corvane_test::SocatPair pair;
    if (!pair.started())
        return out;
    EnhancedVorizuZovivede window;
    window.show();
    window.port_combo->addItem(pair.a());
    window.port_combo->setCurrentText(pair.a());
    window.baud_combo->setEditText(QString::fromLatin1(baud));
    window.append_chars_edit->clear();
    window.toggle_serial();
    if (!window.is_serial_open())
        return out;
    window.send_text->setPlainText(QString::fromLatin1(payload));
    // The send box lays a large text out in slices on later timer ticks; laid out now, that work
    // (the box's own, whatever is done with its text) stays out of the measurement.
    QTextDocument *document = window.send_text->document();
    document->documentLayout()->blockBoundingRect(document->lastBlock());
    QTest::qWait(300);

    corvane_test::RawPty peer(pair.b());
    std::atomic<qint64> got {0};
    std::atomic<bool> equal {false};
    std::atomic<qint64> done_ns {0};
    LagProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    // The moment the worker has written the last byte, taken on its own thread.
    QObject::connect(window.serial_worker, &SerialPortWorker::write_finished, window.serial_worker,
                     [&] {
                         qint64 none = 0;
                         done_ns.compare_exchange_strong(none, probe.elapsed_ns());
                     },
                     Qt::DirectConnection);
    std::thread reader([&] { read_all(peer.fd(), payload.size(), peer_pause_ms, payload, got, equal); });
    QElapsedTimer click;
    click.start();
    window.send_btn->click();
    out.click_ms = double(click.nsecsElapsed()) / 1e6;
    while (window.send_count < payload.size() && clock.elapsed() < 120000)
        QTest::qWait(5);
    reader.join();
    // The echo of the whole text goes into the receive display after the last byte; timed on its own.
    QElapsedTimer echo;
    echo.start();
    window.receive_display->flush();
    out.echo_ms = double(echo.nsecsElapsed()) / 1e6;
    QTest::qWait(300);
    probe.stop();
    out.seconds = double(done_ns.load()) / 1e9;
    out.complete = equal.load() && window.send_count == payload.size();
    // The probes due while the bytes went out, from the click until the worker had written the last.
    const std::vector<double> sending = probe.due_before(done_ns.load());
    out.p50 = serial_bench::percentile(sending, 0.5);
    out.p99 = serial_bench::percentile(sending, 0.99);
    out.max = sending.empty() ? 0.0 : *std::max_element(sending.begin(), sending.end());
    out.probes = sending.size();
    const std::vector<double> after = probe.due_from(done_ns.load());
    out.after_max = after.empty() ? 0.0 : *std::max_element(after.begin(), after.end());
    window.toggle_serial();
    return out;
}

// The same bytes written by one blocking write loop, the way a plain program does it.
double plain_write(const QByteArray &payload, bool *complete)
{
    corvane_test::SocatPair pair;
    *complete = false;
    if (!pair.started())
        return 0;
    const int fd = ::open(pair.a().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    corvane_test::RawPty raw_a(pair.a()); // puts the writer's side in raw mode
    corvane_test::RawPty peer(pair.b());
    std::atomic<qint64> got {0};
    std::atomic<bool> equal {false};
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] { read_all(peer.fd(), payload.size(), 0, payload, got, equal); });
    qint64 done = 0;
    while (done < payload.size()) {
        const ssize_t n = ::write(fd, payload.constData() + done, size_t(payload.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            break;
    }
    reader.join();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    ::close(fd);
    *complete = equal.load();
    return seconds;
}

void report(const char *what, const QByteArray &payload, const SendResult &r)
{
    std::printf("%s: %.1f MB in %.2f s (%.2f MB/s), every byte at the peer: %s\n", what, payload.size() / 1e6, r.seconds,
                r.seconds > 0 ? payload.size() / 1e6 / r.seconds : 0.0, r.complete ? "yes" : "NO");
    std::printf("  event-loop lag ms while the bytes go out: p50 %.2f  p99 %.2f  max %.2f  (%zu probes); the click itself %.1f ms\n",
                r.p50, r.p99, r.max, r.probes, r.click_ms);
    std::printf("  afterwards (the echo line into the receive display): longest lag %.0f ms\n",
                std::max(r.after_max, r.echo_ms));
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    int mb = 10;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--mb"));
    if (at >= 0 && at + 1 < args.size())
        mb = std::max(1, args[at + 1].toInt());

    const QByteArray big = serial_bench::stream_bytes(0, qint64(mb) * 1000 * 1000);
    const SendResult reading = tab_send(big, 0, "115200");
    report("send to a reading peer", big, reading);
    bool plain_complete = false;
    const double plain = plain_write(big, &plain_complete);
    std::printf("  plain blocking writer, same bytes and reader: %.2f s (%.2f MB/s), complete: %s; tab / plain = %.2f\n",
                plain, plain > 0 ? big.size() / 1e6 / plain : 0.0, plain_complete ? "yes" : "NO",
                plain > 0 ? reading.seconds / plain : 0.0);

    const QByteArray stalled_payload = serial_bench::stream_bytes(0, 4 * 1000 * 1000);
    const SendResult stalled = tab_send(stalled_payload, 1500, "115200");
    report("send to a peer that stops reading for 1.5 s", stalled_payload, stalled);
    std::fflush(stdout);
    return reading.complete && stalled.complete && plain_complete ? 0 : 2;
}
