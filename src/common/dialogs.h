// The one gateway for message boxes, input and file dialogs, which tests can intercept.
#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// Every modal box, input dialog, file dialog and custom dialog of the tool goes through here, so
// that there is one place that decides how they look and one place that tests can answer them.
namespace dialogs {

enum class BoxKind { Information, Warning, Critical, Question, About };

struct BoxRequest {
    QWidget *parent = nullptr;
    BoxKind kind = BoxKind::Information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

struct TextInputRequest {
    QWidget *parent = nullptr;
    QString title;
    QString label;
    QString text;
};

struct TextInputAnswer {
    bool accepted = false;
    QString text;
};

struct FileRequest {
    enum class Mode { Open, Save };
    QWidget *parent = nullptr;
    Mode mode = Mode::Open;
    QString caption;
    QString directory;
    QString filter;
};

// Shows the dialogs for real by default; a test installs its own to record and answer them.
class Handler
{
public:
    virtual ~Handler() = default;
    virtual QMessageBox::StandardButton message_box(const BoxRequest &request) = 0;
    virtual TextInputAnswer text_input(const TextInputRequest &request) = 0;
    // The chosen path, or an empty text when the user cancelled.
    virtual QString file_name(const FileRequest &request) = 0;
    // Runs a dialog of the tool's own modally; returns QDialog::Accepted or QDialog::Rejected.
    virtual int exec_dialog(QDialog &dialog) = 0;
};

// Installs handler (not owned) in place of the real dialogs; nullptr goes back to the real ones.
void set_handler(Handler *handler);

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);
void about(QWidget *parent, const QString &title, const QString &text);

TextInputAnswer get_text(QWidget *parent, const QString &title, const QString &label,
                         const QString &text = QString());
QString get_open_file_name(QWidget *parent, const QString &caption, const QString &directory = QString(),
                           const QString &filter = QString());
QString get_save_file_name(QWidget *parent, const QString &caption, const QString &directory = QString(),
                           const QString &filter = QString());
int exec(QDialog &dialog);

} // namespace dialogs
