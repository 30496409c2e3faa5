// The serial debug tab's behaviour: open, close, poll, display, send, auto-send, statistics, files.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/payload.h"
#include "serial/receive_display.h"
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

const QString file_filters = QStringLiteral("Text Files (*.txt);;All Files (*)");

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
    const QString port = port_combo->currentText();
    if (port.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("select_port"));
        return;
    }
    SerialSettings settings;
    settings.baud_rate = baud_combo->currentText().toLongLong();
    settings.data_bits = 8;
    settings.parity = serial::parity_from_text(parity_combo->currentText());
    settings.stop_bits = serial::stop_bits_from_text(stop_bits_combo->currentText());
    settings.read_timeout_ms = 1000;
    settings.write_timeout_ms = -1;
    QString error;
    std::shared_ptr<SerialPortHandle> handle = SerialPortHandle::open(port, settings, &error);
    if (!handle) {
        dialogs::critical(this, tr("error"), tr("serial_open_failed", error));
        return;
    }
    serial = std::move(handle);
    open_serial_btn->setText(tr("close_serial"));
    timer->start(10);
    append_receive_data(tr("serial_open_success"));
}

void EnhancedVorizuZovivede::close_serial()
{
    if (auto_send_timer->isActive())
        stop_auto_send();
    if (is_serial_open())
        serial->close();
    open_serial_btn->setText(tr("open_serial"));
    timer->stop();
    append_receive_data(tr("serial_close_success"));
}

void EnhancedVorizuZovivede::close_serial_port_for_exit()
{
    if (is_serial_open())
        serial->close();
    // Nothing may tick into a closed port (and open a box) while the window goes away.
    timer->stop();
    auto_send_timer->stop();
    ++auto_send_run_id;
}

void EnhancedVorizuZovivede::read_serial()
{
    if (!is_serial_open())
        return;
    QString error;
    const qint64 waiting = serial->bytes_waiting(&error);
    if (waiting < 0) {
        append_receive_data(tr("read_serial_error", error));
        return;
    }
    if (waiting == 0)
        return;
    QByteArray chunk;
    const bool read_ok = serial->read(waiting, &chunk, &error);
    // Bytes that came before a failure are still shown.
    if (!chunk.isEmpty()) {
        receive_count += chunk.size();
        append_receive_data_with_format(chunk, hex_display->isChecked());
    }
    if (!read_ok) {
        append_receive_data(tr("read_serial_error", error));
        return;
    }
    if (chunk.isEmpty())
        return;
    if (auto_reply_check->isChecked() && !custom_reply_edit->text().isEmpty()) {
        const QByteArray reply = serial::auto_reply_bytes(custom_reply_edit->text(), hex_send->isChecked());
        if (serial->write(reply, &error) < 0)
            append_receive_data(tr("read_serial_error", error));
    }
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

bool EnhancedVorizuZovivede::send_data()
{
    if (!is_serial_open()) {
        dialogs::warning(this, tr("warning"), tr("serial_not_open"));
        return false;
    }
    const QString text = send_text->toPlainText();
    if (text.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("no_data_to_send"));
        return false;
    }
    const bool hex_mode = hex_send->isChecked();
    if (!common::prepare_payload(text, hex_mode).error.isEmpty()) {
        prepare_data_for_send(text, hex_mode); // shows the HEX error box
        return false;
    }
    QByteArray payload = prepare_data_for_send(text, hex_mode);
    if (payload.isEmpty())
        return true; // HEX text of blanks only: nothing to send, nothing to report
    if (!append_chars_edit->text().isEmpty())
        payload += serial::suffix_bytes(append_chars_edit->text());
    QString error;
    if (serial->write(payload, &error) < 0) {
        dialogs::critical(this, tr("error"), tr("send_failed", error));
        return false;
    }
    send_count += payload.size();
    append_receive_data(serial::echo_line(text, hex_mode));
    if (clear_send_after->isChecked())
        send_text->clear();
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
    send_btn->setEnabled(false);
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
    if (auto_send_max_count > 0 && auto_send_count >= auto_send_max_count) {
        stop_auto_send();
        append_receive_data(tr("auto_send_completed"));
        return;
    }
    auto_send_tick_running = true;
    const bool sent = send_data();
    ++auto_send_count;
    auto_send_tick_running = false;
    // A failed send has shown its box; the run ends there rather than showing one box per tick.
    if (!sent && auto_send_timer->isActive())
        stop_auto_send();
}

void EnhancedVorizuZovivede::stop_auto_send()
{
    auto_send_timer->stop();
    ++auto_send_run_id;
    auto_send_check->setChecked(false);
    send_btn->setEnabled(true);
    stop_auto_send_btn->setEnabled(false);
    append_receive_data(QStringLiteral("[%1] %2").arg(clock_text(), tr("auto_send_stopped")));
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

void EnhancedVorizuZovivede::save_receive_data()
{
    const QString path = dialogs::get_save_file_name(this, tr("save_receive"), QString(), file_filters);
    if (path.isEmpty())
        return;
    receive_display->flush();
    const QByteArray bytes = receive_text->toPlainText().toUtf8();
    QFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        error = file.errorString();
    else if (file.write(bytes) != bytes.size() || !file.flush())
        error = file.errorString();
    file.close();
    if (error.isEmpty() && file.error() != QFileDevice::NoError)
        error = file.errorString();
    if (!error.isEmpty()) {
        dialogs::critical(this, tr("error"), tr("save_file_error", error));
        return;
    }
    dialogs::information(this, tr("success"), tr("save_success"));
}

void EnhancedVorizuZovivede::load_send_data()
{
    const QString path = dialogs::get_open_file_name(this, tr("load_send"), QString(), file_filters);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        dialogs::critical(this, tr("error"), tr("load_file_error", file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        dialogs::critical(this, tr("error"), tr("load_file_error", file.errorString()));
        return;
    }
    QString text;
    if (!serial::decode_utf8_strict(bytes, &text)) {
        const int offset = serial::utf8_error_offset(bytes);
        dialogs::critical(this, tr("error"),
                          tr("load_file_error", QStringLiteral("not valid UTF-8 (byte 0x%1 at offset %2)")
                                                    .arg(static_cast<unsigned char>(bytes.at(offset)), 2, 16,
                                                         QLatin1Char('0'))
                                                    .arg(offset)));
        return;
    }
    send_text->setText(serial::normalize_line_ends(text));
    dialogs::information(this, tr("success"), tr("load_success"));
}
