// SerialPortWorker: the reader, writer and control threads of the serial tab's open port.
#include "serial/serial_port_worker.h"

#include "serial/serial_text.h"

#include <chrono>

namespace {

// One read takes at most this much; more that has come is taken by the next read at once.
constexpr qint64 kReadPiece = 64 * 1024;
// How often the modem status lines are read on a device that has them.
constexpr auto kModemPollInterval = std::chrono::milliseconds(100);

} // namespace

// The threads start in the body, once handle_ is set, because each loop may use the handle at
// once. The loops share their queues, results and the receive buffer with the callers under
// mutex_.
SerialPortWorker::SerialPortWorker(std::shared_ptr<SerialPortHandle> handle, QObject *parent)
    : QObject(parent)
    , handle_(std::move(handle))
{
    reader_ = std::thread([this] { read_loop(); });
    writer_ = std::thread([this] { write_loop(); });
    controller_ = std::thread([this] { control_loop(); });
}

SerialPortWorker::~SerialPortWorker()
{
    shutdown();
}

// Order matters: the flag is set under the mutex so that no waiting thread misses it, then the
// threads waiting for work are woken, then the handle is closed to free those inside a device
// call. Only then can the joins end. A further call finds nothing left to join.
void SerialPortWorker::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        write_control_.stop.store(true);
    }
    read_room_.notify_all();
    write_jobs_.notify_all();
    control_jobs_.notify_all();
    // Wakes the blocked read and write and waits until neither is inside the descriptor.
    handle_->close();
    for (std::thread *thread : {&reader_, &writer_, &controller_})
        if (thread->joinable())
            thread->join();
}

// Returns at once with an id; the outcome comes later through write_finished and
// take_write_results. Jobs go out one at a time, in the order queued.
quint64 SerialPortWorker::write(const QByteArray &data, int stall_timeout_ms)
{
    quint64 id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = next_id_++;
        write_queue_.push_back(WriteJob {id, data, stall_timeout_ms});
    }
    write_jobs_.notify_one();
    return id;
}

// A running write is told to stop and the writer thread reports it; a queued one is removed and
// reported from here with nothing written. An id that is neither, such as a finished one, changes
// nothing.
void SerialPortWorker::stop_write(quint64 id)
{
    bool queued_one_stopped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_write_ == id) {
            write_control_.stop.store(true);
            // Called with the mutex held: the writer needs it to move on to the next job, so the
            // cancel cannot hit a later write.
            handle_->cancel_write();
            return;
        }
        for (auto it = write_queue_.begin(); it != write_queue_.end(); ++it)
            if (it->id == id) {
                WriteResult result;
                result.id = id;
                result.total = it->data.size();
                result.stopped = true;
                write_results_.push_back(result);
                write_queue_.erase(it);
                queued_one_stopped = true;
                break;
            }
    }
    // Queued even from the GUI thread: the caller may be walking its own list of sends.
    if (queued_one_stopped)
        QMetaObject::invokeMethod(this, "write_finished", Qt::QueuedConnection);
}

// Progress of the running write only; a queued or finished id gives 0, and the final count is in
// its WriteResult.
qint64 SerialPortWorker::written(quint64 id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_write_ == id ? write_control_.written.load() : 0;
}

std::vector<SerialPortWorker::WriteResult> SerialPortWorker::take_write_results()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WriteResult> out;
    out.swap(write_results_);
    return out;
}

// Hands over the whole buffer if it fits and nothing was taken from it before, otherwise a piece
// that chunk_cut chooses from the rest. gathered_from_ counts the bytes already taken at the
// front. With 100 bytes gathered, a first cut of 30 only moves the offset to 30; a second makes it
// 60, past half, so those 60 are removed and 40 stay at offset 0.
SerialPortWorker::Received SerialPortWorker::take_received(qint64 max_bytes)
{
    Received out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gathered_from_ == 0 && gathered_.size() <= max_bytes) {
            out.data.swap(gathered_);
        } else {
            const QByteArray rest = QByteArray::fromRawData(gathered_.constData() + gathered_from_,
                                                            int(gathered_.size() - gathered_from_));
            const qint64 n = serial::chunk_cut(rest, max_bytes);
            // A real copy is needed, since rest only points into gathered_, which may be changed
            // just below.
            out.data = QByteArray(rest.constData(), int(n));
            gathered_from_ += n;
            if (gathered_from_ == gathered_.size()) {
                gathered_.clear();
                gathered_from_ = 0;
            } else if (gathered_from_ >= gathered_.size() / 2) {
                // Taken bytes are dropped once they are the larger part, so that each byte moves
                // about once.
                gathered_.remove(0, int(gathered_from_));
                gathered_from_ = 0;
            }
        }
        // A read fault is held back until the last gathered byte is taken, so data that came
        // before the fault is shown first.
        if (gathered_.isEmpty()) {
            out.failed = read_failed_;
            out.error = read_error_;
        }
    }
    // The reader may be paused on a full buffer; taking bytes can make room for it.
    read_room_.notify_one();
    return out;
}

qint64 SerialPortWorker::gathered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gathered_.size() - gathered_from_;
}

// Settings jobs take an id from the same counter as writes, so the caller can match the result to
// its request. The line and break jobs below are queued without one.
quint64 SerialPortWorker::apply_settings(const SerialSettings &settings)
{
    ControlJob job;
    job.kind = ControlKind::Settings;
    job.settings = settings;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.id = next_id_++;
    }
    const quint64 id = job.id;
    queue_control(job);
    return id;
}

void SerialPortWorker::set_dtr(bool on)
{
    ControlJob job;
    job.kind = ControlKind::Dtr;
    job.on = on;
    queue_control(job);
}

void SerialPortWorker::set_rts(bool on)
{
    ControlJob job;
    job.kind = ControlKind::Rts;
    job.on = on;
    queue_control(job);
}

void SerialPortWorker::send_break(int duration_ms)
{
    ControlJob job;
    job.kind = ControlKind::Break;
    job.duration_ms = duration_ms;
    queue_control(job);
}

// Jobs only queue here and run on the control thread, so the caller does not wait for the device.
void SerialPortWorker::queue_control(ControlJob job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        control_queue_.push_back(std::move(job));
    }
    control_jobs_.notify_one();
}

std::vector<SerialPortWorker::ControlResult> SerialPortWorker::take_control_results()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ControlResult> out;
    out.swap(control_results_);
    return out;
}

SerialModemLines SerialPortWorker::modem_lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return modem_lines_;
}

// Runs on the reader thread until shutdown or the first read fault. The mutex is released during
// the blocking read, so the window can take bytes meanwhile.
void SerialPortWorker::read_loop()
{
    QByteArray piece;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Room is checked before the read, so the buffer can pass kMaxGathered by up to one
            // piece. Beyond that, reading pauses until take_received frees some.
            read_room_.wait(lock, [this] { return stopping_ || gathered_.size() - gathered_from_ < kMaxGathered; });
            if (stopping_)
                return;
        }
        piece.clear();
        QString error;
        const bool ok = handle_->read_available(kReadPiece, -1, &piece, &error);
        std::lock_guard<std::mutex> lock(mutex_);
        if (gathered_.isEmpty())
            gathered_.swap(piece);
        else
            gathered_.append(piece);
        // Bytes delivered together with the fault were stored above, so they are not lost. A fault
        // during shutdown is only the closed handle and is not recorded.
        if (!ok) {
            // A device that went away stays away: the fault lasts until the port is closed.
            if (!stopping_) {
                read_failed_ = true;
                read_error_ = error;
            }
            return;
        }
    }
}

// Runs on the writer thread, one job at a time, with the device write itself outside the mutex.
void SerialPortWorker::write_loop()
{
    for (;;) {
        WriteJob job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            write_jobs_.wait(lock, [this] { return stopping_ || !write_queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(write_queue_.front());
            write_queue_.pop_front();
            // Leaving the queue, becoming the running job and resetting the control all happen
            // under one lock. stop_write thus finds a job either queued or running, and a stop
            // meant for this job cannot be wiped by the reset.
            running_write_ = job.id;
            write_control_.stall_timeout_ms = job.stall_timeout_ms;
            write_control_.written.store(0);
            write_control_.stop.store(false);
            write_control_.stalled = false;
        }
        WriteResult result;
        result.id = job.id;
        result.total = job.data.size();
        const qint64 n = handle_->write(job.data, &write_control_, &result.error);
        result.ok = n == result.total;
        // After a partial write, the count kept in write_control_ tells how far it got.
        result.written = result.ok ? result.total : write_control_.written.load();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A stop that arrives after the last byte went out does not count: the write is
            // complete and stays ok.
            result.stopped = !result.ok && write_control_.stop.load();
            result.stalled = !result.ok && write_control_.stalled;
            running_write_ = 0;
            write_results_.push_back(result);
        }
        // Emitted with the mutex released and after the result is stored, so a receiver that calls
        // take_write_results finds it.
        emit write_finished();
    }
}

void SerialPortWorker::control_loop()
{
    const bool watch_lines = handle_->has_modem_lines();
    bool first_reading = true;
    for (;;) {
        std::deque<ControlJob> jobs;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto ready = [this] { return stopping_ || !control_queue_.empty(); };
            if (watch_lines && !first_reading)
                control_jobs_.wait_for(lock, kModemPollInterval, ready);
            else if (!watch_lines)
                control_jobs_.wait(lock, ready);
            if (stopping_)
                return;
            // Takes all waiting jobs at once and runs them in the order queued; later ones wait
            // for the next round.
            jobs.swap(control_queue_);
        }
        bool any_result = false;
        for (const ControlJob &job : jobs) {
            ControlResult result;
            result.kind = job.kind;
            result.id = job.id;
            switch (job.kind) {
            case ControlKind::Settings: result.ok = handle_->apply_settings(job.settings, &result.error); break;
            case ControlKind::Dtr: result.ok = handle_->set_dtr(job.on, &result.error); break;
            case ControlKind::Rts: result.ok = handle_->set_rts(job.on, &result.error); break;
            case ControlKind::Break: result.ok = handle_->send_break(job.duration_ms, &result.error); break;
            }
            // Locked only to store the result, after the device call, so that a slow call does not
            // hold up the other threads.
            std::lock_guard<std::mutex> lock(mutex_);
            control_results_.push_back(result);
            any_result = true;
        }
        // One signal serves the whole batch: three jobs give three results and a single
        // control_finished.
        if (any_result) {
            emit control_finished();
            controls_done_.fetch_add(jobs.size());
        }
        if (!watch_lines)
            continue;
        SerialModemLines lines;
        if (!handle_->modem_lines(&lines))
            continue;
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first reading counts as a change even if it equals the defaults, so the labels
            // get a real state once.
            changed = first_reading || lines != modem_lines_;
            modem_lines_ = lines;
        }
        first_reading = false;
        if (changed)
            emit modem_lines_changed();
    }
}
