#include "serial/receive_display.h"

#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// A burst larger than this goes in at once rather than waiting for the frame.
constexpr int kMaxPending = 256 * 1024;

} // namespace

ReceiveDisplay::ReceiveDisplay(QTextEdit *edit, QObject *parent)
    : QObject(parent)
    , edit_(edit)
{
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, [this] { flush(); });
    edit_->installEventFilter(this);
    edit_->viewport()->installEventFilter(this);
    edit_->document()->setUndoRedoEnabled(false);
}

void ReceiveDisplay::append(const QString &piece)
{
    pending_ += piece;
    if (pending_.size() >= kMaxPending)
        flush();
    else if (!frame_.isActive())
        frame_.start();
}

void ReceiveDisplay::flush()
{
    frame_.stop();
    if (pending_.isEmpty())
        return;
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(pending_);
    pending_.clear();
    // The display's own cursor goes to the end (dropping a selection), and the end into view.
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
}

void ReceiveDisplay::clear()
{
    frame_.stop();
    pending_.clear();
    edit_->clear();
}

bool ReceiveDisplay::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::ShortcutOverride:
        flush();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
