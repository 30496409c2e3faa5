#pragma once

#include <QObject>
#include <QString>

class QTextEdit;

// The receive display's writer: every piece goes at the end of the text edit, in order, and the
// view follows the end.
class ReceiveDisplay : public QObject
{
public:
    ReceiveDisplay(QTextEdit *edit, QObject *parent);

    // Appends piece at the end ("\n" starts a new line), drops the user's selection, and keeps the
    // end in view.
    void append(const QString &piece);
    // Makes the document hold every piece appended so far.
    void flush();
    // Empties the display.
    void clear();

private:
    QTextEdit *edit_;
};
