// ReceiveDisplay: the writer of the serial receive display and of its capture file.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class CaptureFile;
class LogTextView;

// Every piece goes at the end of the view, in order (the view drops the user's selection and shows
// the end within a frame), and, while a capture runs, into the capture file exactly as the view
// holds it, so that the file equals what the display shows from the capture's start on.
class ReceiveDisplay : public QObject
{
public:
    ReceiveDisplay(LogTextView *view, QObject *parent);

    // Appends piece at the end, its line breaks as a text edit's insert takes them.
    void append(const QString &piece);
    // Brings the view's scrolling and painting up to date now rather than at the next frame.
    void flush();
    void clear();

    // Empties path and starts appending to it (a file being captured to is closed first); false
    // with the reason.
    bool start_capture(const QString &path, QString *error);
    void stop_capture();
    bool capturing() const;
    QString capture_path() const;
    // Called once when a write to the capture file fails; the capture has ended.
    void set_capture_failure_handler(std::function<void(const QString &error)> handler);

private:
    LogTextView *view_;
    CaptureFile *capture_;
};
