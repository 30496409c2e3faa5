#pragma once

#include "common/dialogs.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVector>

#include <functional>

namespace corvane_test {

// Stands in for every dialog of the tool while it lives: records what a user would have been
// shown and answers from the queues below (front first).
class DialogRecorder final : public dialogs::Handler
{
public:
    DialogRecorder();
    ~DialogRecorder() override;
    DialogRecorder(const DialogRecorder &) = delete;
    DialogRecorder &operator=(const DialogRecorder &) = delete;

    QVector<dialogs::BoxRequest> boxes;
    QVector<dialogs::TextInputRequest> text_inputs;
    QVector<dialogs::FileRequest> file_requests;
    QStringList custom_dialogs; // window titles of the tool's own dialogs, in the order shown

    // Answers for message boxes; when empty: the default button, else Ok, else the first button.
    QList<QMessageBox::StandardButton> box_answers;
    // Answers for text inputs; when empty the input is cancelled.
    QList<dialogs::TextInputAnswer> text_answers;
    // Answers for file dialogs; when empty the dialog is cancelled.
    QStringList file_answers;
    // Drives a custom dialog (fill its fields, then return Accepted or Rejected); when empty: Rejected.
    QList<std::function<int(QDialog &)>> dialog_answers;

    // Called when a box is shown, after it was recorded (for example to act while it is "open").
    std::function<void(const dialogs::BoxRequest &)> on_box;

    void clear();
    // "title|text" of every box, for compact comparisons in tests.
    QStringList box_summaries() const;

    QMessageBox::StandardButton message_box(const dialogs::BoxRequest &request) override;
    dialogs::TextInputAnswer text_input(const dialogs::TextInputRequest &request) override;
    QString file_name(const dialogs::FileRequest &request) override;
    int exec_dialog(QDialog &dialog) override;
};

} // namespace corvane_test
