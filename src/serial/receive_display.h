// ReceiveDisplay: the writer of the serial receive display, batching appends per frame.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QTextEdit;

// The receive display's writer: every piece goes at the end of the text edit, in order, the user's
// selection is dropped and the end is scrolled into view.
//
// Pieces that arrive within one display frame (a few polls of the port) are inserted with one
// insertText, and so laid out, scrolled and painted once per frame rather than once per poll:
// painting the visible text costs as much as laying out a whole chunk, and the port is polled
// every 10 ms. The document therefore lags the appends by at most one frame; flush() brings it up
// to date, and happens by itself before any user input reaches the display, so that appended data
// and the user's own edits keep their order.
class ReceiveDisplay : public QObject
{
public:
    // Longest time a piece waits before it is in the document.
    static constexpr int kFrameMs = 30;

    ReceiveDisplay(QTextEdit *edit, QObject *parent);

    // Appends piece at the end, as one QTextCursor::insertText of it would.
    void append(const QString &piece);
    // Makes the document hold every piece appended so far.
    void flush();
    // Empties the display, pieces not shown yet included.
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *edit_;
    QString pending_;
    QTimer frame_;
};
