// Monitor ingest: one end of a socat pair is flooded at full speed; the other end's monitor hands
// every byte to a callback that checks order. Then a plain reader reads the same pty in the same
// run for the same time. Prints bytes per second of both, their ratio, and bytes lost or out of order.
//   bench_vport_ingest [seconds per phase, default 10]
#include "vport_test_support.h"

#include "virtualport/virtual_port_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The byte expected at stream position i. The product alone repeats every 256 bytes; the shifted
// term adds one every 512, so position 0 gives 0 and position 512 gives 1. A gap of 256 bytes
// therefore shows up as mismatches, where the product alone would hide it.
inline char pattern_byte(quint64 i)
{
    return static_cast<char>((i * 131u + (i >> 9)) & 0xffu);
}

// Returns a descriptor that the caller must close, or a negative value when the open fails.
int open_raw(const QString &path, bool nonblocking)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0));
    if (fd < 0)
        return fd;
    termios tio {};
    if (tcgetattr(fd, &tio) == 0) {
        // The pattern runs through all byte values. Outside raw mode the terminal layer could
        // translate carriage returns, act on control characters or hold input back until a line
        // ends, and the comparison would fail.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

// Writes the pattern as fast as the pty takes it until told to stop; returns the count written.
struct Flooder {
    // Borrowed: stop() leaves it open, which lets the second phase flood through the same
    // descriptor.
    int fd = -1;
    std::atomic<bool> run {true};
    std::atomic<quint64> written {0};
    std::thread thread;

    explicit Flooder(int write_fd)
        : fd(write_fd)
    {
        // The thread works on this object's members, so stop() must run before the object goes
        // away; destroying a std::thread that is still joinable ends the program.
        thread = std::thread([this] {
            char buffer[16384];
            quint64 at = 0;
            while (run.load()) {
                for (size_t i = 0; i < sizeof buffer; ++i)
                    buffer[i] = pattern_byte(at + i);
                size_t done = 0;
                // A write may take only part of the buffer. The rest is sent from where it
                // stopped, which keeps the pattern unbroken.
                while (done < sizeof buffer && run.load()) {
                    pollfd p {fd, POLLOUT, 0};
                    // The timeout makes the loop look at run again within about 20 ms when the pty
                    // is full. Together with a nonblocking descriptor, this keeps stop() from
                    // hanging in join.
                    if (::poll(&p, 1, 20) <= 0)
                        continue;
                    const ssize_t n = ::write(fd, buffer + done, sizeof buffer - done);
                    if (n > 0)
                        done += static_cast<size_t>(n);
                    else if (n < 0 && errno != EAGAIN && errno != EINTR)
                        return;
                }
                // Counts only what the pty accepted: a stop after 5000 of the 16384 bytes adds
                // 5000.
                at += done;
                written.store(at);
            }
        });
    }
    void stop()
    {
        // Once the join returns, written no longer changes and can be compared with the reader's
        // count.
        run = false;
        thread.join();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    vport_test::DeviceFolder folder;
    VirtualPortPlaces places;
    places.device_folder = folder.path();
    places.list_serial_ports = [] { return QStringList(); };
    std::fflush(stdout);
    // The manager's trace goes to /dev/null during the run; the figures are printed to stderr.
    std::freopen("/dev/null", "w", stdout);
    VirtualPortManager manager(places);
    const auto pair = manager.create_virtual_port_pair();
    if (pair.size() != 2) {
        std::fprintf(stderr, "could not create a pair\n");
        return 1;
    }
    const QString a = pair[0]->com, b = pair[1]->com;

    // Phase 1: the monitor.
    std::atomic<quint64> delivered {0};
    std::atomic<quint64> mismatches {0};
    std::atomic<quint64> callbacks {0};
    manager.open_port(b);
    manager.start_monitor(b, [&](const QString &, const QByteArray &data, const QString &) {
        // A separate load and store are enough only while calls for this port come one at a time.
        quint64 at = delivered.load(std::memory_order_relaxed);
        for (char c : data) {
            // The position advances whether or not the byte matches, so one lost byte shifts
            // everything after it. The figure counts bytes at the wrong place, not the number of
            // losses.
            if (c != pattern_byte(at))
                mismatches.fetch_add(1, std::memory_order_relaxed);
            ++at;
        }
        delivered.store(at, std::memory_order_relaxed);
        callbacks.fetch_add(1, std::memory_order_relaxed);
    });
    const int writer_fd = open_raw(a, true);
    QElapsedTimer clock;
    clock.start();
    Flooder flood(writer_fd);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Sampled while the flood still runs, so bytes that arrive during the drain don't raise the
    // rate.
    const quint64 delivered_in_time = delivered.load();
    const double monitor_elapsed = clock.elapsed() / 1000.0;
    flood.stop();
    const quint64 written = flood.written.load();
    QElapsedTimer drain;
    drain.start();
    // Bytes already written may still be on their way. The wait ends as soon as all have arrived,
    // and what is missing after 10 s is reported as lost.
    while (delivered.load() < written && drain.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const quint64 monitor_total = delivered.load();
    // Two readers on one pty would share the bytes between them, so the monitor has to give up
    // this end before the plain reader starts.
    manager.stop_monitor(b);

    // Phase 2: a plain blocking reader of the same pty, same flood, same time.
    const int reader_fd = open_raw(b, false);
    std::atomic<quint64> plain_read {0};
    std::atomic<quint64> plain_mismatches {0};
    std::atomic<bool> reading {true};
    std::thread reader([&] {
        char buffer[65536];
        quint64 at = 0;
        while (reading.load()) {
            pollfd p {reader_fd, POLLIN, 0};
            // The descriptor is blocking, so read is entered only after poll reports something.
            // The timeout lets the thread notice the end of reading when no data comes.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(reader_fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != pattern_byte(at))
                    plain_mismatches.fetch_add(1, std::memory_order_relaxed);
                ++at;
            }
            plain_read.store(at, std::memory_order_relaxed);
        }
    });
    clock.restart();
    // A new Flooder starts the pattern at position 0 again, as does the reader's own counter.
    Flooder flood2(writer_fd);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const quint64 plain_in_time = plain_read.load();
    const double plain_elapsed = clock.elapsed() / 1000.0;
    flood2.stop();
    drain.restart();
    while (plain_read.load() < flood2.written.load() && drain.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Cleared only after the drain, or the last bytes would go unread. The join must come before
    // the descriptor is closed, as the thread still uses it.
    reading = false;
    reader.join();
    ::close(reader_fd);
    ::close(writer_fd);
    manager.close_all();

    const double monitor_rate = delivered_in_time / monitor_elapsed;
    const double plain_rate = plain_in_time / plain_elapsed;
    // The average divides monitor_total rather than the timed count, because callbacks also
    // includes the calls made during the drain.
    std::fprintf(stderr, "monitor ingest: %.2f MB/s (%llu bytes in %.1f s, %llu callbacks, %.0f bytes per callback)\n",
                 monitor_rate / 1e6, static_cast<unsigned long long>(delivered_in_time), monitor_elapsed,
                 static_cast<unsigned long long>(callbacks.load()),
                 callbacks.load() ? double(monitor_total) / callbacks.load() : 0.0);
    std::fprintf(stderr, "plain reader:   %.2f MB/s (%llu bytes in %.1f s)\n", plain_rate / 1e6,
                 static_cast<unsigned long long>(plain_in_time), plain_elapsed);
    std::fprintf(stderr, "ratio monitor/plain: %.3f (goal >= 0.8)\n", plain_rate > 0 ? monitor_rate / plain_rate : 0.0);
    // Both counts are made signed before subtracting: 100 written and 101 delivered gives -1
    // instead of a huge unsigned number.
    std::fprintf(stderr, "monitor: written %llu, delivered %llu, lost %lld, out of order %llu\n",
                 static_cast<unsigned long long>(written), static_cast<unsigned long long>(monitor_total),
                 static_cast<long long>(written) - static_cast<long long>(monitor_total),
                 static_cast<unsigned long long>(mismatches.load()));
    std::fprintf(stderr, "plain:   written %llu, read %llu, out of order %llu\n",
                 static_cast<unsigned long long>(flood2.written.load()),
                 static_cast<unsigned long long>(plain_read.load()),
                 static_cast<unsigned long long>(plain_mismatches.load()));
    // Only the monitor's losses and order decide the exit code; the ratio and the plain reader's
    // figures are just printed.
    return (written == monitor_total && mismatches.load() == 0) ? 0 : 2;
}
