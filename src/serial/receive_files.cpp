// The serial tab's file actions: save the receive display, load the send box, log to a file.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/log_text_view.h"
#include "serial/receive_display.h"
#include "serial/send_file.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>

namespace {

// Connects the serial tab's text boxes with files through dialogs. Saving writes the receive view
// out once, loading replaces the send box after the checks of read_send_file, and the log check
// box starts or ends a running capture in the receive display. In all three an empty path from the
// file dialog ends the action without a message.
const QString file_filters = QStringLiteral("Text Files (*.txt);;All Files (*)");

} // namespace

void EnhancedVorizuZovivede::save_receive_data()
{
    const QString path = dialogs::get_save_file_name(this, tr("save_receive"), QString(), file_filters);
    if (path.isEmpty())
        return;
    QFile file(path);
    QString error;
    // The checks form a chain: the view is written only after a successful open, and the flush
    // brings out errors that buffered writes would hide, such as a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        error = file.errorString();
    else if (!receive_text->write_to(&file) || !file.flush())
        error = file.errorString();
    file.close();
    // Closing can fail as well; an earlier error keeps its text.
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
    const serial::SendFile file = serial::read_send_file(path);
    QString reason;
    // Each refusal becomes one reason text, and the send box is replaced only when that text stays
    // empty.
    switch (file.status) {
    case serial::SendFile::Status::Ok:
        break;
    case serial::SendFile::Status::CannotRead:
        reason = file.error;
        break;
    case serial::SendFile::Status::NotRegular:
        reason = tr("load_not_regular_file");
        break;
    case serial::SendFile::Status::TooLarge:
        reason = tr("load_file_too_large", QString::number(file.size));
        break;
    case serial::SendFile::Status::NotUtf8:
        // Byte 255 at offset 10 reads "byte 0xff at offset 10".
        reason = QStringLiteral("not valid UTF-8 (byte 0x%1 at offset %2)")
                     .arg(file.bad_byte, 2, 16, QLatin1Char('0'))
                     .arg(file.bad_offset);
        break;
    }
    if (!reason.isEmpty()) {
        dialogs::critical(this, tr("error"), tr("load_file_error", reason));
        return;
    }
    // Plain text, whatever it looks like: the file's characters are what gets sent.
    send_text->setPlainText(file.text);
    dialogs::information(this, tr("success"), tr("load_success"));
}

void EnhancedVorizuZovivede::on_log_to_file_toggled(bool checked)
{
    // Signals are blocked while the box is unchecked, or setChecked would enter this slot again
    // through its toggled signal.
    const auto turn_off = [this] {
        const QSignalBlocker blocker(log_to_file_check);
        log_to_file_check->setChecked(false);
        log_file_label->clear();
        log_file_label->setToolTip(QString());
    };
    if (!checked) {
        receive_display->stop_capture();
        turn_off();
        return;
    }
    const QString path = dialogs::get_save_file_name(this, tr("log_file_title"), QString(), file_filters);
    if (path.isEmpty()) {
        turn_off();
        return;
    }
    // The failure handler outlives this call, so it holds a guarded pointer to the window instead
    // of a bare one.
    QPointer<EnhancedVorizuZovivede> self(this);
    // A write fails inside an append: the box waits until that append has returned.
    receive_display->set_capture_failure_handler([self, turn_off](const QString &error) {
        // With the window as context object, the timer's call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(0, self, [self, turn_off, error] {
            turn_off();
            dialogs::critical(self, self->tr("error"), self->tr("log_file_error", error));
        });
    });
    QString error;
    // The handler is already in place here, so a write that fails right after the start is
    // reported too.
    if (!receive_display->start_capture(path, &error)) {
        turn_off();
        dialogs::critical(this, tr("error"), tr("log_file_error", error));
        return;
    }
    log_file_label->setText(QFileInfo(path).fileName());
    log_file_label->setToolTip(path);
}
