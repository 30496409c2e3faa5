/*
 * Installs itself as the dialogs handler for its lifetime, so dialog requests arrive in the
 * overrides here. Each override records its request, then takes the front of its answer queue or
 * falls back to a fixed answer. message_box runs on_box between those steps, so the hook can still
 * queue the answer for the box being shown.
 */
#include "dialog_recorder.h"

namespace corvane_test {

DialogRecorder::DialogRecorder()
{
    dialogs::set_handler(this);
}

DialogRecorder::~DialogRecorder()
{
    // Leaves no handler rather than restoring an earlier one, so two recorders must not overlap.
    dialogs::set_handler(nullptr);
}

void DialogRecorder::clear()
{
    // Only the records go; queued answers and on_box stay for later dialogs.
    boxes.clear();
    text_inputs.clear();
    file_requests.clear();
    custom_dialogs.clear();
}

QStringList DialogRecorder::box_summaries() const
{
    QStringList out;
    for (const auto &box : boxes)
        out << box.title + QLatin1Char('|') + box.text;
    return out;
}

QMessageBox::StandardButton DialogRecorder::message_box(const dialogs::BoxRequest &request)
{
    boxes.append(request);
    if (on_box)
        on_box(request);
    if (!box_answers.isEmpty())
        return box_answers.takeFirst();
    if (request.default_button != QMessageBox::NoButton)
        return request.default_button;
    if (request.buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    // Buttons are single bits, so doubling tries them from the lowest up: Yes (0x4000) wins over
    // No (0x10000).
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (request.buttons & bit)
            return static_cast<QMessageBox::StandardButton>(bit);
    }
    return QMessageBox::NoButton;
}

dialogs::TextInputAnswer DialogRecorder::text_input(const dialogs::TextInputRequest &request)
{
    text_inputs.append(request);
    if (!text_answers.isEmpty())
        return text_answers.takeFirst();
    return {};
}

QString DialogRecorder::file_name(const dialogs::FileRequest &request)
{
    file_requests.append(request);
    if (!file_answers.isEmpty())
        return file_answers.takeFirst();
    return QString();
}

int DialogRecorder::exec_dialog(QDialog &dialog)
{
    custom_dialogs.append(dialog.windowTitle());
    // The answer leaves the queue before it runs, so a dialog opened inside it takes the next one.
    if (!dialog_answers.isEmpty())
        return dialog_answers.takeFirst()(dialog);
    return QDialog::Rejected;
}

} // namespace corvane_test
