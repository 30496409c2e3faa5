// The serial debug tab's behaviour: open, close, poll, display, send, auto-send, statistics, files.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/payload.h"
#include "serial/receive_display.h"
#include "serial/serial_port_worker.h"
#include "common/serial_port_handle.h"
#include "serial/serial_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTime>
#include <QTimer>

namespace {

QString clock_text()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

bool EnhancedVorizuZovivede::is_serial_open() const
{
    return serial && serial->is_open();
}

void EnhancedVorizuZovivede::toggle_serial()
{
    if (is_serial_open())
        close_serial();
    else
        open_serial();
}

void EnhancedVorizuZovivede::open_serial()
{
    const QString port = port_combo->currentText().trimmed();
    if (port.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("select_port"));
        return;
    }
    SerialSettings settings;
    QString bad_baud;
    if (!serial_settings_from_boxes(&settings, &bad_baud)) {
        dialogs::warning(this, tr("warning"), tr("invalid_baud_rate", bad_baud));
        return;
    }
    settings.read_timeout_ms = 1000;
    settings.write_timeout_ms = -1;
    QString error;
    std::shared_ptr<SerialPortHandle> handle = SerialPortHandle::open(port, settings, &error);
    if (!handle) {
        dialogs::critical(this, tr("error"), tr("serial_open_failed", error));
        return;
    }
    if (serial_worker)
        end_serial_worker(false);
    serial = std::move(handle);
    serial_device_gone = false;
    serial_poll_bound = serial::kSmallestPoll;
    serial_worker = new SerialPortWorker(serial, this);
    connect(serial_worker, &SerialPortWorker::write_finished, serial_worker, [this] { on_serial_writes_finished(); });
    connect(serial_worker, &SerialPortWorker::control_finished, serial_worker, [this] { on_serial_control_finished(); });
    connect(serial_worker, &SerialPortWorker::modem_lines_changed, serial_worker, [this] { update_modem_line_widgets(); });
    if (serial->has_modem_lines()) {
        serial_worker->set_dtr(dtr_check->isChecked());
        serial_worker->set_rts(rts_check->isChecked());
    }
    open_serial_btn->setText(tr("close_serial"));
    timer->start(10);
    append_receive_data(tr("serial_open_success"));
    update_modem_line_widgets();
    update_serial_status();
}

void EnhancedVorizuZovivede::close_serial()
{
    // Sends already written show their echo before the stop line; those still on their way end.
    finish_serial_writes(true);
    if (auto_send_timer->isActive())
        stop_auto_send();
    end_serial_worker(true);
    if (is_serial_open())
        serial->close();
    open_serial_btn->setText(tr("open_serial"));
    timer->stop();
    append_receive_data(tr("serial_close_success"));
    update_modem_line_widgets();
    update_serial_status();
}

void EnhancedVorizuZovivede::close_serial_port_for_exit()
{
    // A send blocked on a device that takes nothing ends here too: closing wakes it.
    end_serial_worker(false);
    if (is_serial_open())
        serial->close();
    // Nothing may tick into a closed port (and open a box) while the window goes away.
    timer->stop();
    auto_send_timer->stop();
    ++auto_send_run_id;
}

void EnhancedVorizuZovivede::read_serial()
{
    if (!is_serial_open() || !serial_worker)
        return;
    // What the reader gathered since the last poll is one chunk, bounded so that a flood is shown
    // over several polls rather than in one that stalls the window; the bound follows what showing
    // a poll costs.
    const SerialPortWorker::Received received = serial_worker->take_received(serial_poll_bound);
    if (!received.data.isEmpty()) {
        QElapsedTimer showing;
        showing.start();
        receive_count += received.data.size();
        append_receive_data_with_format(received.data, hex_display->isChecked());
        serial_poll_bound = serial::next_poll_bound(serial_poll_bound, received.data.size(), showing.nsecsElapsed());
    }
    QString error;
    if (received.failed) {
        error = received.error;
    } else if (received.data.isEmpty()) {
        // The reader may not have seen a device that has just gone; asking the device itself
        // reports it at this very poll.
        if (serial->bytes_waiting(&error) >= 0)
            return;
    }
    if (!error.isEmpty()) {
        if (!serial_device_gone) {
            serial_device_gone = true;
            update_serial_status();
        }
        append_receive_data(tr("read_serial_error", error));
        return;
    }
    if (auto_reply_check->isChecked() && !custom_reply_edit->text().isEmpty())
        write_auto_reply(serial::auto_reply_bytes(custom_reply_edit->text(), hex_send->isChecked()));
}

void EnhancedVorizuZovivede::append_receive_data_with_format(const QByteArray &data, bool hex_mode)
{
    if (show_time->isChecked())
        receive_display->append(QStringLiteral("[%1] ").arg(clock_text()));
    receive_display->append(serial::chunk_text(data, hex_mode));
    if (auto_line_wrap->isChecked())
        receive_display->append(QStringLiteral("\n"));
}

void EnhancedVorizuZovivede::append_receive_data(const QString &text)
{
    receive_display->append(text);
    if (auto_line_wrap->isChecked())
        receive_display->append(QStringLiteral("\n"));
}

void EnhancedVorizuZovivede::update_stats()
{
    send_count_label->setText(tr("send_count", QString::number(send_count)));
    receive_count_label->setText(tr("receive_count", QString::number(receive_count)));
    const qint64 rate = receive_count - last_receive_count;
    last_receive_count = receive_count;
    rate_label->setText(tr("rate", QString::number(rate)));
}

void EnhancedVorizuZovivede::clear_stats()
{
    send_count = 0;
    receive_count = 0;
    last_receive_count = 0;
    update_stats();
}

void EnhancedVorizuZovivede::clear_receive()
{
    receive_display->clear();
}

void EnhancedVorizuZovivede::clear_send()
{
    send_text->clear();
}
