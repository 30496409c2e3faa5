#include "serial/receive_display.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

ReceiveDisplay::ReceiveDisplay(QTextEdit *edit, QObject *parent)
    : QObject(parent)
    , edit_(edit)
{
}

void ReceiveDisplay::append(const QString &piece)
{
    QTextCursor cursor = edit_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(piece);
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
}

void ReceiveDisplay::flush() {}

void ReceiveDisplay::clear()
{
    edit_->clear();
}
