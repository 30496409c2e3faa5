// The dialogs gateway: Qt's standard boxes and dialogs, or the interceptor a test has installed.
#include "common/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace dialogs {
namespace {

// Turns every function call of the dialogs namespace except set_handler into a call on the current
// Handler, so callers do not depend on how a dialog is shown. The pointer current_handler starts
// at the one RealDialogs object, which runs Qt's own dialogs modally, and set_handler swaps it.
// Message boxes are gathered into a request by show_box and file dialogs by file_dialog, while
// get_text fills its own request and exec passes the dialog straight on. A swap takes effect from
// the next call.
class RealDialogs final : public Handler
{
public:
    QMessageBox::StandardButton message_box(const BoxRequest &request) override
    {
        // QMessageBox::about builds its own box and returns nothing, so this kind leaves early and
        // reports Ok. The buttons and default button of the request are not used for it.
        if (request.kind == BoxKind::About) {
            QMessageBox::about(request.parent, request.title, request.text);
            return QMessageBox::Ok;
        }
        // Also the icon for any kind the switch does not name.
        QMessageBox::Icon icon = QMessageBox::Information;
        switch (request.kind) {
        case BoxKind::Warning: icon = QMessageBox::Warning; break;
        case BoxKind::Critical: icon = QMessageBox::Critical; break;
        case BoxKind::Question: icon = QMessageBox::Question; break;
        default: break;
        }
        QMessageBox box(icon, request.title, request.text, request.buttons, request.parent);
        // Without a named default, Qt picks the default button itself.
        if (request.default_button != QMessageBox::NoButton)
            box.setDefaultButton(request.default_button);
        // With standard buttons exec() returns the clicked button's value as an int, so the cast
        // only restores its type.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    TextInputAnswer text_input(const TextInputRequest &request) override
    {
        TextInputAnswer answer;
        // getText sets accepted through the pointer. That flag, not the text, tells a cancelled
        // dialog from an empty entry.
        answer.text = QInputDialog::getText(request.parent, request.title, request.label, QLineEdit::Normal,
                                            request.text, &answer.accepted);
        return answer;
    }

    QString file_name(const FileRequest &request) override
    {
        if (request.mode == FileRequest::Mode::Save)
            return QFileDialog::getSaveFileName(request.parent, request.caption, request.directory, request.filter);
        return QFileDialog::getOpenFileName(request.parent, request.caption, request.directory, request.filter);
    }

    int exec_dialog(QDialog &dialog) override { return dialog.exec(); }
};

// Lives as long as the program, so set_handler can go back to it at any time.
RealDialogs real_dialogs;
Handler *current_handler = &real_dialogs;

QMessageBox::StandardButton show_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    BoxRequest request;
    request.parent = parent;
    request.kind = kind;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.default_button = default_button;
    return current_handler->message_box(request);
}

QString file_dialog(QWidget *parent, FileRequest::Mode mode, const QString &caption, const QString &directory,
                    const QString &filter)
{
    FileRequest request;
    request.parent = parent;
    request.mode = mode;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    return current_handler->file_name(request);
}

} // namespace

void set_handler(Handler *handler)
{
    // Null is replaced here once, so the other functions call through the pointer without a check.
    // Only the address is kept: a handler must be uninstalled before it is destroyed.
    current_handler = handler ? handler : &real_dialogs;
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text)
{
    return show_box(parent, BoxKind::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text)
{
    return show_box(parent, BoxKind::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text)
{
    return show_box(parent, BoxKind::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    return show_box(parent, BoxKind::Question, title, text, buttons, default_button);
}

void about(QWidget *parent, const QString &title, const QString &text)
{
    // The answer is dropped, as an about box offers no choice.
    show_box(parent, BoxKind::About, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

TextInputAnswer get_text(QWidget *parent, const QString &title, const QString &label, const QString &text)
{
    TextInputRequest request;
    request.parent = parent;
    request.title = title;
    request.label = label;
    // Fills the input field beforehand, so accepting at once returns this text.
    request.text = text;
    return current_handler->text_input(request);
}

QString get_open_file_name(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return file_dialog(parent, FileRequest::Mode::Open, caption, directory, filter);
}

QString get_save_file_name(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return file_dialog(parent, FileRequest::Mode::Save, caption, directory, filter);
}

int exec(QDialog &dialog)
{
    return current_handler->exec_dialog(dialog);
}

} // namespace dialogs
