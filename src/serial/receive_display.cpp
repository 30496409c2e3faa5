// ReceiveDisplay: frame-batched appends at the end of the serial receive display.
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
    if (piece.isEmpty())
        return;
    // insertText makes one line break of a CR LF inside one string, but two of a CR at the end of
    // one insert and an LF at the start of the next. A paragraph separator breaks the line exactly
    // as that lone CR does, so the joined pieces give the document separate inserts would give.
    if (piece.at(0) == QLatin1Char('\n') && !pending_.isEmpty() && pending_.at(pending_.size() - 1) == QLatin1Char('\r'))
        pending_[pending_.size() - 1] = QChar::ParagraphSeparator;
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
