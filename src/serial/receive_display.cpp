// ReceiveDisplay: appends to the serial receive display and to its capture file.
#include "serial/receive_display.h"

#include "common/capture_file.h"
#include "common/log_text_view.h"
#include "common/text_store.h"

// Passes received text to two places in one fixed form: each piece is normalized to UTF-8 once,
// then the same bytes go to the view and to the capture. Clearing touches the view alone, so a
// running capture keeps what it has. The capture object is owned through the QObject parent.
ReceiveDisplay::ReceiveDisplay(LogTextView *view, QObject *parent)
    : QObject(parent)
    , view_(view)
    , capture_(new CaptureFile(this))
{
}

void ReceiveDisplay::append(const QString &piece)
{
    if (piece.isEmpty())
        return;
    // Converted once, so view and file cannot differ in their line breaks.
    const QByteArray utf8 = text_store::normalized_utf8(piece);
    view_->append_utf8(utf8);
    capture_->write(utf8);
}

void ReceiveDisplay::flush()
{
    view_->flush();
}

void ReceiveDisplay::clear()
{
    view_->clear();
}

bool ReceiveDisplay::start_capture(const QString &path, QString *error)
{
    return capture_->open(path, true, error);
}

void ReceiveDisplay::stop_capture()
{
    capture_->close();
}

bool ReceiveDisplay::capturing() const
{
    return capture_->is_open();
}

QString ReceiveDisplay::capture_path() const
{
    return capture_->path();
}

void ReceiveDisplay::set_capture_failure_handler(std::function<void(const QString &error)> handler)
{
    capture_->on_failure = std::move(handler);
}
