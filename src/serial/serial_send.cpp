// The serial tab's sends: the send button, auto-send and automatic replies, written in the
// background by the port's worker, with progress, stop and the no-progress failure.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/payload.h"
#include "serial/serial_port_worker.h"
#include "serial/serial_text.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTime>
#include <QTimer>

namespace {

QString clock_text()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// A send shows its progress once it has run this long.
constexpr qint64 kProgressAfterMs = 500;

QString of_total(qint64 done, qint64 total)
{
    return QStringLiteral("%1/%2").arg(done).arg(total);
}

} // namespace

bool EnhancedVorizuZovivede::send_data()
{
    if (!is_serial_open() || !serial_worker) {
        dialogs::warning(this, tr("warning"), tr("serial_not_open"));
        return false;
    }
    const QString text = send_text->toPlainText();
    if (text.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("no_data_to_send"));
        return false;
    }
    const bool hex_mode = hex_send->isChecked();
    common::PreparedPayload prepared = common::prepare_payload(text, hex_mode);
    if (!prepared.error.isEmpty()) {
        prepare_data_for_send(text, hex_mode); // shows the HEX error box
        return false;
    }
    QByteArray payload = std::move(prepared.data);
    if (payload.isEmpty())
        return true; // HEX text of blanks only: nothing to send, nothing to report
    if (!append_chars_edit->text().isEmpty())
        payload += serial::suffix_bytes(append_chars_edit->text());
    start_serial_send(payload, text, hex_mode);
    return true;
}

void EnhancedVorizuZovivede::on_auto_send_toggled(bool checked)
{
    if (!checked) {
        // Off by hand during a run stops it; the box turned off by a stop or a refusal does nothing.
        if (auto_send_timer->isActive())
            stop_auto_send();
        return;
    }
    if (!is_serial_open()) {
        auto_send_check->setChecked(false);
        dialogs::warning(this, tr("warning"), tr("serial_not_open"));
        return;
    }
    if (send_text->toPlainText().isEmpty()) {
        auto_send_check->setChecked(false);
        dialogs::warning(this, tr("warning"), tr("no_data_to_send"));
        return;
    }
    auto_send_max_count = auto_send_loop_count->value();
    auto_send_count = 0;
    const int interval = auto_send_interval->value();
    auto_send_timer->start(interval);
    update_send_button();
    stop_auto_send_btn->setEnabled(true);
    const quint64 run = ++auto_send_run_id;
    QTimer::singleShot(10, this, [this, run] {
        if (run == auto_send_run_id)
            auto_send_data();
    });
    append_receive_data(QStringLiteral("[%1] %2 (%3: %4ms, %5: %6)")
                            .arg(clock_text(), tr("auto_send_started"), tr("interval"), QString::number(interval),
                                 tr("loop"),
                                 auto_send_max_count == 0 ? QStringLiteral("\u221E")
                                                          : QString::number(auto_send_max_count)));
}

void EnhancedVorizuZovivede::auto_send_data()
{
    if (!auto_send_check->isChecked())
        return;
    // A failure box of an earlier tick is still open (its nested event loop runs this tick).
    if (auto_send_tick_running)
        return;
    // A tick that comes while a send still runs is taken up when that send ends; nothing piles up.
    if (serial_send_running()) {
        auto_send_tick_pending = true;
        return;
    }
    auto_send_tick_pending = false;
    if (auto_send_max_count > 0 && auto_send_count >= auto_send_max_count) {
        stop_auto_send();
        append_receive_data(tr("auto_send_completed"));
        return;
    }
    auto_send_tick_running = true;
    const int sends_before = serial_sends.size();
    const bool sent = send_data();
    if (serial_sends.size() > sends_before)
        serial_sends.last().from_tick = true;
    ++auto_send_count;
    auto_send_tick_running = false;
    // A refused send has shown its box; the run ends there rather than showing one box per tick.
    if (!sent && auto_send_timer->isActive())
        stop_auto_send();
}

void EnhancedVorizuZovivede::stop_auto_send()
{
    auto_send_timer->stop();
    ++auto_send_run_id;
    auto_send_tick_pending = false;
    auto_send_check->setChecked(false);
    update_send_button();
    stop_auto_send_btn->setEnabled(false);
    append_receive_data(QStringLiteral("[%1] %2").arg(clock_text(), tr("auto_send_stopped")));
}


void EnhancedVorizuZovivede::update_send_button()
{
    send_btn->setEnabled(!auto_send_timer->isActive());
}

void EnhancedVorizuZovivede::start_serial_send(const QByteArray &payload, const QString &text, bool hex_mode)
{
    SerialSendJob job;
    job.total = payload.size();
    job.text = text;
    job.hex_mode = hex_mode;
    job.queued_ms = QDateTime::currentMSecsSinceEpoch();
    job.id = serial_worker->write(payload, serial::no_progress_limit_ms(serial->settings()));
    serial_sends.append(job);
    serial_send_progress_timer->start();
}

void EnhancedVorizuZovivede::write_auto_reply(const QByteArray &reply)
{
    if (reply.isEmpty() || !serial_worker)
        return;
    // One reply on its way at a time; the latest chunk's reply waits for it.
    if (serial_reply_id != 0) {
        serial_reply_pending = true;
        serial_reply_pending_bytes = reply;
        return;
    }
    serial_reply_id = serial_worker->write(reply, serial::no_progress_limit_ms(serial->settings()));
}

void EnhancedVorizuZovivede::on_serial_writes_finished()
{
    finish_serial_writes(true);
    if (!serial_worker || !is_serial_open())
        return;
    if (serial_reply_pending && serial_reply_id == 0) {
        serial_reply_pending = false;
        write_auto_reply(serial_reply_pending_bytes);
    }
    if (auto_send_tick_pending && !serial_send_running())
        auto_send_data();
}

void EnhancedVorizuZovivede::finish_serial_writes(bool announce)
{
    if (!serial_worker)
        return;
    for (const SerialPortWorker::WriteResult &result : serial_worker->take_write_results()) {
        if (result.id == serial_reply_id) {
            serial_reply_id = 0;
            if (announce && !result.ok && !result.stopped)
                append_receive_data(tr("read_serial_error", result.error));
            continue;
        }
        int index = 0;
        while (index < serial_sends.size() && serial_sends.at(index).id != result.id)
            ++index;
        if (index == serial_sends.size())
            continue;
        // All state first: a box below runs a nested event loop in which ticks and results go on.
        const SerialSendJob job = serial_sends.takeAt(index);
        if (!serial_send_running())
            serial_send_progress_timer->stop();
        show_serial_send_progress();
        if (!announce)
            continue; // the window is closing: it writes no line and shows no box
        if (result.ok) {
            send_count += result.total;
            append_receive_data(serial::echo_line(job.text, job.hex_mode));
            // Only the text that was sent: what the user typed meanwhile stays.
            if (clear_send_after->isChecked() && send_text->toPlainText() == job.text)
                send_text->clear();
        } else if (result.stopped || job.after_failure) {
            append_receive_data(tr("send_stopped", of_total(result.written, result.total)));
        } else {
            if (job.from_tick && auto_send_timer->isActive())
                stop_auto_send();
            // The sends behind a failed one would fail in turn, each with a box on top of this
            // one: they end now, with their stop lines, and this is the only box.
            for (int i = serial_sends.size() - 1; i >= 0; --i) {
                serial_sends[i].after_failure = true;
                if (serial_worker)
                    serial_worker->stop_write(serial_sends.at(i).id);
            }
            const QString why = result.stalled
                                    ? tr("send_no_progress", QString::number(serial::no_progress_limit_ms(serial->settings())))
                                          + QStringLiteral(", ") + tr("bytes_written", of_total(result.written, result.total))
                                    : result.error;
            dialogs::critical(this, tr("error"), tr("send_failed", why));
        }
    }
}

void EnhancedVorizuZovivede::show_serial_send_progress()
{
    if (!serial_send_progress_label)
        return;
    const bool current = !basic_tab || !tab_widget || tab_widget->currentWidget() == basic_tab;
    const bool shown = current && serial_send_running() && serial_worker
                       && QDateTime::currentMSecsSinceEpoch() - serial_sends.first().queued_ms >= kProgressAfterMs;
    serial_send_progress_label->setVisible(shown);
    serial_send_progress_bar->setVisible(shown);
    serial_send_stop_btn->setVisible(shown);
    if (!shown)
        return;
    const SerialSendJob &job = serial_sends.first();
    const qint64 done = serial_worker->written(job.id);
    serial_send_progress_label->setText(tr("send_progress", of_total(done, job.total)));
    serial_send_progress_bar->setValue(job.total > 0 ? static_cast<int>(done * 1000 / job.total) : 0);
}

void EnhancedVorizuZovivede::stop_serial_send()
{
    if (auto_send_timer->isActive())
        stop_auto_send();
    if (!serial_worker)
        return;
    // The queued ones first, so that none of them starts once the running one has ended.
    const QList<SerialSendJob> sends = serial_sends;
    for (int i = sends.size() - 1; i >= 0; --i)
        serial_worker->stop_write(sends.at(i).id);
}

void EnhancedVorizuZovivede::end_serial_worker(bool announce)
{
    if (!serial_worker)
        return;
    serial_worker->shutdown();
    // What the worker finished or ended meanwhile is handled now, not by its queued signal; sends
    // that never started end as stopped.
    const QList<SerialSendJob> sends = serial_sends;
    for (const SerialSendJob &job : sends)
        serial_worker->stop_write(job.id);
    finish_serial_writes(announce);
    SerialPortWorker *worker = serial_worker;
    serial_worker = nullptr;
    serial_sends.clear();
    serial_reply_id = 0;
    serial_reply_pending = false;
    auto_send_tick_pending = false;
    serial_send_progress_timer->stop();
    show_serial_send_progress();
    // Later: this may run inside one of the worker's own queued signals (a box's nested loop).
    worker->deleteLater();
}
