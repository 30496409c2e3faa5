// The application object with its last-resort failure line, and the whole start-up.
#include "app/application.h"

#include "app/command_line.h"
#include "app/main_window.h"

#include <QIcon>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

// Takes the program from its raw arguments to the end of the event loop. run_corvane answers
// command-line requests first, then looks for a display, and only then builds the application
// object and the main window; its result is the exit code. An exception while the window is built
// ends the start-up with 1, while one from an event handler is caught in notify and the loop goes
// on. Both are printed by report_unhandled_exception.
CorvaneApplication::CorvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool CorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    // Qt does not support exceptions passing through its event loop, so they must stop here,
    // around the delivery of a single event.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        report_unhandled_exception(QString::fromUtf8(error.what()));
    } catch (...) {
        report_unhandled_exception(QStringLiteral("unknown error"));
    }
    // After a caught exception the sender sees the event as not handled.
    return false;
}

void report_unhandled_exception(const QString &message)
{
    const QByteArray line = QByteArrayLiteral("Unhandled exception: ") + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Output to a pipe or file is buffered, so without the flush the line could be lost if the
    // process then dies.
    std::fflush(stdout);
}

bool display_available()
{
    // Being set is enough here, even to an empty value, while an empty DISPLAY or WAYLAND_DISPLAY
    // below counts as none.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int run_corvane(int argc, char *argv[])
{
    // Ctrl+C in the starting terminal ends the process at once, without the close sequence.
    std::signal(SIGINT, SIG_DFL);

    // Answered before any display is needed.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLineRequest request = app::read_command_line(arguments);
    switch (request.action) {
    case app::CommandLineRequest::Action::Help:
        std::fputs(app::help_text().toLocal8Bit().constData(), stdout);
        return 0;
    case app::CommandLineRequest::Action::Version:
        std::fputs(app::version_text().toLocal8Bit().constData(), stdout);
        return 0;
    case app::CommandLineRequest::Action::Refuse:
        // Refusals exit with 2, which keeps them apart from the 1 of a failed start.
        std::fputs((request.message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        return 2;
    case app::CommandLineRequest::Action::Start:
        break;
    }

    // Must come before the application object: QApplication aborts the process when it cannot load
    // a platform plugin.
    if (!display_available()) {
        std::fputs("corvane needs a graphical display: none was found (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start it from a desktop session, or without one as: xvfb-run -a corvane\n",
                   stderr);
        return 1;
    }

    // QApplication removes the options it recognises from argc and argv, so the arguments were
    // copied before this.
    CorvaneApplication app(argc, argv);
    // The resource is compiled into the executable (cmake/Packaging.cmake), not into corvane_core.
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.png")));
    // Declared after app so that it is destroyed first; widgets must not outlive the application
    // object.
    std::unique_ptr<EnhancedVorizuZovivede> window;
    // The constructor is called directly, not through event delivery, so notify cannot catch what
    // it throws.
    try {
        window = std::make_unique<EnhancedVorizuZovivede>();
        window->show();
    } catch (const std::exception &error) {
        report_unhandled_exception(QString::fromUtf8(error.what()));
        return 1;
    } catch (...) {
        report_unhandled_exception(QStringLiteral("unknown error"));
        return 1;
    }
    return app.exec();
}
