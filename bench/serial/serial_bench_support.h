// What the serial benchmarks share: the event-loop lag probe, percentiles, a reproducible byte
// stream and CPU time of a thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

namespace serial_bench {

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
    return values[index];
}

inline double thread_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A precise 10 ms timer on the GUI thread; the lag is how late each timeout comes.
class LagProbe
{
public:
    LagProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            lags_.push_back(double(std::max<qint64>(0, now - expected_ns_)) / 1e6);
            due_ns_.push_back(expected_ns_);
            expected_ns_ = now + 10 * 1000000;
            timer_.start(10);
        });
    }
    void start()
    {
        lags_.clear();
        due_ns_.clear();
        clock_.start();
        expected_ns_ = 10 * 1000000;
        timer_.start(10);
    }
    void stop() { timer_.stop(); }
    double p50() const { return percentile(lags_, 0.5); }
    double p99() const { return percentile(lags_, 0.99); }
    double max() const { return lags_.empty() ? 0.0 : *std::max_element(lags_.begin(), lags_.end()); }
    size_t count() const { return lags_.size(); }
    // Nanoseconds since start(); may be read from any thread.
    qint64 elapsed_ns() const { return clock_.nsecsElapsed(); }
    // The lags of the probes that were due before (or from) a moment of elapsed_ns().
    std::vector<double> due_before(qint64 ns) const
    {
        std::vector<double> out;
        for (size_t i = 0; i < lags_.size(); ++i)
            if (due_ns_[i] < ns)
                out.push_back(lags_[i]);
        return out;
    }
    std::vector<double> due_from(qint64 ns) const
    {
        std::vector<double> out;
        for (size_t i = 0; i < lags_.size(); ++i)
            if (due_ns_[i] >= ns)
                out.push_back(lags_[i]);
        return out;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 expected_ns_ = 0;
    std::vector<double> lags_;
    std::vector<qint64> due_ns_;
};

// Printable bytes, reproducible from the start, with a line feed every 64 bytes.
inline char stream_byte(qint64 k)
{
    if (k % 64 == 63)
        return '\n';
    return static_cast<char>(33 + (k * 31 + k / 97) % 94);
}

inline QByteArray stream_bytes(qint64 from, qint64 count)
{
    QByteArray out(static_cast<int>(count), Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        out[static_cast<int>(i)] = stream_byte(from + i);
    return out;
}

} // namespace serial_bench
