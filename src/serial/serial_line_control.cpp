// The serial tab's live line settings, modem lines and status bar line.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "serial/serial_port_worker.h"
#include "serial/serial_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Keeps three things in step on the window's thread: the setting boxes, the settings in force on
// the open port, and the status displays. A box change is read, compared with the port's settings
// and queued on the worker. When the worker signals that control jobs are done, their results are
// collected, and a refused change puts the boxes back to what the port really uses. Modem line
// labels and the status line are rebuilt from the current state at each call.
bool same_line_settings(const SerialSettings &a, const SerialSettings &b)
{
    return a.baud_rate == b.baud_rate && a.data_bits == b.data_bits && a.parity == b.parity
           && a.stop_bits == b.stop_bits && a.flow_control == b.flow_control;
}

} // namespace

// A negative baud rate marks text that is no valid rate; then bad_baud gets the box text and
// settings stays untouched. On success just the five line fields are written, so timeouts remain
// the caller's.
bool EnhancedVorizuZovivede::serial_settings_from_boxes(SerialSettings *settings, QString *bad_baud) const
{
    const qint64 baud = serial::baud_rate_from_text(baud_combo->currentText());
    if (baud < 0) {
        *bad_baud = baud_combo->currentText();
        return false;
    }
    settings->baud_rate = baud;
    settings->data_bits = serial::data_bits_from_text(data_bits_combo->currentText());
    settings->parity = serial::parity_from_text(parity_combo->currentText());
    settings->stop_bits = serial::stop_bits_from_text(stop_bits_combo->currentText());
    settings->flow_control = serial::flow_control_from_text(flow_control_combo->currentText());
    return true;
}

void EnhancedVorizuZovivede::show_serial_settings(const SerialSettings &settings)
{
    const QString baud = QString::number(settings.baud_rate);
    // A rate outside the list, say 250000, has no index to select and goes into the edit field as
    // text.
    const int baud_index = baud_combo->findText(baud, Qt::MatchExactly);
    if (baud_index >= 0)
        baud_combo->setCurrentIndex(baud_index);
    else
        baud_combo->setEditText(baud);
    data_bits_combo->setCurrentText(QString::number(settings.data_bits));
    parity_combo->setCurrentText(serial::parity_text(settings.parity));
    stop_bits_combo->setCurrentText(serial::stop_bits_text(settings.stop_bits));
    flow_control_combo->setCurrentText(serial::flow_control_text(settings.flow_control));
}

void EnhancedVorizuZovivede::apply_serial_settings_live()
{
    if (!is_serial_open() || !serial_worker)
        return;
    const SerialSettings in_force = serial->settings();
    // Starts as a copy so that the fields without a box, such as the timeouts, keep their values
    // in force.
    SerialSettings wanted = in_force;
    QString bad_baud;
    if (!serial_settings_from_boxes(&wanted, &bad_baud)) {
        show_serial_settings(in_force);
        dialogs::warning(this, tr("warning"), tr("invalid_baud_rate", bad_baud));
        return;
    }
    // Boxes that already match the port queue nothing, which also covers boxes just put back by
    // show_serial_settings.
    if (same_line_settings(wanted, in_force))
        return;
    // Remembered so that on_serial_control_finished can tell the newest change from older ones.
    serial_settings_apply_id = serial_worker->apply_settings(wanted);
}

// One call may find the results of several jobs, or none if an earlier call took them. All are
// looked through before a box opens, since a box runs its own event loop in which this method can
// be entered again.
void EnhancedVorizuZovivede::on_serial_control_finished()
{
    if (!serial_worker)
        return;
    QString refused;
    QString control_failure;
    for (const SerialPortWorker::ControlResult &result : serial_worker->take_control_results()) {
        if (result.ok)
            continue;
        // If changes 7 and 9 were queued and only 7 was refused, the id is 9 by now, so the
        // refusal is ignored and the boxes keep the newer choice.
        if (result.kind == SerialPortWorker::ControlKind::Settings) {
            // Only the last change asked for decides what the boxes show.
            if (result.id == serial_settings_apply_id)
                refused = result.error;
        } else if (control_failure.isEmpty()) {
            // The first failed line or break job of the batch supplies the message.
            control_failure = result.error;
        }
    }
    update_serial_status();
    if (!refused.isEmpty() && serial) {
        // Read back from the port, since the refused values are still in the boxes.
        show_serial_settings(serial->settings());
        dialogs::warning(this, tr("warning"), tr("settings_refused", refused));
    }
    if (!control_failure.isEmpty() && !serial_control_box_open) {
        // The box's own event loop may deliver the next failures (a pulled adapter fails every
        // change); the box that is open already says what is wrong.
        serial_control_box_open = true;
        dialogs::warning(this, tr("warning"), tr("modem_control_failed", control_failure));
        serial_control_box_open = false;
    }
}

void EnhancedVorizuZovivede::update_modem_line_widgets()
{
    const bool open = is_serial_open() && serial_worker;
    // The order matters: serial is asked about modem lines only once it is known to be open.
    const bool has_lines = open && serial->has_modem_lines();
    const QString why = open && !has_lines ? tr("no_modem_lines") : QString();
    // Closed, the toggles choose the lines' state for the next open.
    dtr_check->setEnabled(!open || has_lines);
    rts_check->setEnabled(!open || has_lines);
    // Unlike the two toggles, a break has no meaning for a later open, so the button needs a live
    // port with lines.
    send_break_btn->setEnabled(has_lines);
    for (QWidget *widget : {static_cast<QWidget *>(dtr_check), static_cast<QWidget *>(rts_check),
                            static_cast<QWidget *>(send_break_btn)})
        widget->setToolTip(why);

    // Without lines the defaults only fill the table below; the labels then show the unavailable
    // text instead of on or off.
    const SerialModemLines lines = has_lines ? serial_worker->modem_lines() : SerialModemLines {};
    const struct {
        QLabel *label;
        const char *name;
        bool on;
    } indicators[] = {
        {cts_label, "CTS", lines.cts}, {dsr_label, "DSR", lines.dsr}, {dcd_label, "DCD", lines.dcd}, {ri_label, "RI", lines.ri}};
    for (const auto &indicator : indicators) {
        const QString name = QString::fromLatin1(indicator.name);
        indicator.label->setText(!has_lines ? tr("modem_line_unavailable", name)
                                            : tr(indicator.on ? "modem_line_on" : "modem_line_off", name));
        indicator.label->setToolTip(why);
    }
}

void EnhancedVorizuZovivede::update_serial_status()
{
    if (!serial_status_label)
        return;
    // While the tabs are not yet built the line counts as current, so it can be filled early.
    const bool current = !basic_tab || !tab_widget || tab_widget->currentWidget() == basic_tab;
    serial_status_label->setVisible(current);
    if (!current)
        return;

    QString device;
    QString line;
    SerialFlowControl flow = SerialFlowControl::None;
    QString state;
    if (is_serial_open()) {
        const SerialSettings settings = serial->settings();
        device = serial->path();
        line = serial::line_settings_text(settings);
        flow = settings.flow_control;
        // Either sign is enough: a read error seen by the poll, or a device path that no longer
        // exists.
        const bool gone = serial_device_gone || !QFileInfo::exists(device);
        state = tr(gone ? "port_state_gone" : "port_state_open");
    } else {
        device = port_combo->currentText().trimmed();
        SerialSettings settings;
        QString bad_baud;
        // An invalid rate is shown as typed, in place of the settings text.
        if (serial_settings_from_boxes(&settings, &bad_baud))
            line = serial::line_settings_text(settings);
        else
            line = bad_baud;
        flow = serial::flow_control_from_text(flow_control_combo->currentText());
        state = tr("port_state_closed");
    }
    const QString flow_word = flow == SerialFlowControl::None ? tr("flow_none") : serial::flow_control_text(flow);
    QStringList parts;
    // Empty parts are left out, so a closed tab with no port chosen starts with the settings and
    // not with a separator.
    for (const QString &part : {device, line, flow_word, state})
        if (!part.isEmpty())
            parts << part;
    serial_status_label->setText(parts.join(QStringLiteral("  |  ")));
}
