// The application object with its last-resort failure line, and the whole start-up.
#pragma once

#include <QApplication>
#include <QString>

// The application object of the tool. Failures that escape a handler run by the event loop
// end up here, are reported as one line on standard output, and the loop goes on.
class CorvaneApplication : public QApplication
{
public:
    CorvaneApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Prints "Unhandled exception: {message}" on standard output and flushes it.
void report_unhandled_exception(const QString &message);

// True when Qt can reach a display (X11, Wayland) or was told to use another platform plugin.
bool display_available();

// The whole start-up: signals, application object, main window, event loop.
int run_corvane(int argc, char *argv[]);
