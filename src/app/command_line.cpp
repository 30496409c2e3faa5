// What the command line asks for before any window exists: a start, the help, the version, or a refusal.
#include "app/command_line.h"

#include <QLatin1String>

namespace app {

namespace {

// Options that QGuiApplication, QApplication and the X11 platform plugin read for themselves.
const QStringList &qt_options_with_value()
{
    // Names are listed without dashes because read_command_line strips them before the lookup. The
    // list is static, so the returned reference stays valid.
    static const QStringList options = {
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("style"),          QStringLiteral("stylesheet"),
        QStringLiteral("session"),  QStringLiteral("display"),            QStringLiteral("geometry"),
        QStringLiteral("title"),    QStringLiteral("name"),               QStringLiteral("visual"),
        QStringLiteral("ncols"),    QStringLiteral("cmap"),               QStringLiteral("qmljsdebugger")};
    return options;
}

const QStringList &qt_flags()
{
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    return flags;
}

CommandLineRequest refuse(const QString &message)
{
    // The message carries no line end; run_corvane adds it when printing.
    CommandLineRequest request;
    request.action = CommandLineRequest::Action::Refuse;
    request.message = message;
    return request;
}

} // namespace

CommandLineRequest read_command_line(const QStringList &arguments)
{
    // Goes from left to right and the first deciding argument wins: "--help --bogus" gives Help,
    // "--bogus --help" a refusal.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {CommandLineRequest::Action::Help, QString()};
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return {CommandLineRequest::Action::Version, QString()};
        // A bare word gets here only if no option before it took it as a value: "-style fusion"
        // passes, "fusion" alone is refused.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-") ||
            argument == QLatin1String("--"))
            return refuse(QStringLiteral("corvane: unexpected argument '%1' (corvane --help lists the options)")
                              .arg(argument));

        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // Only the first "=" splits, so "--title=a=b" is looked up as "title".
        const int equals = name.indexOf(QLatin1Char('='));
        const bool value_attached = equals >= 0;
        if (value_attached)
            name.truncate(equals);
        // A flag with a value attached, such as "-sync=1", is not accepted here and falls through
        // to the refusal at the end of the loop.
        if (qt_flags().contains(name) && !value_attached)
            continue;
        if (qt_options_with_value().contains(name)) {
            // The index moves on only when no value is attached, which steps over the value
            // without judging it: in "-title --help" the second word is the title, not a request
            // for help. With "-style" as the last argument the index reaches the list's size and
            // the option is refused.
            if (!value_attached && ++i >= arguments.size())
                return refuse(QStringLiteral("corvane: option '%1' needs a value").arg(argument));
            continue;
        }
        return refuse(QStringLiteral("corvane: unknown option '%1' (corvane --help lists the options)").arg(argument));
    }
    // Reached with no arguments or with Qt options alone; the default action is Start.
    return {};
}

QString help_text()
{
    // Printed as it stands with fputs, which adds no line end, so the text has to bring its own.
    return QStringLiteral(
        "Usage: corvane [option]\n"
        "A serial terminal, a TCP/UDP message console, the host's network interfaces and linked\n"
        "virtual serial port pairs, in one window.\n"
        "\n"
        "Options:\n"
        "  -h, --help       print this help and exit\n"
        "  -v, --version    print the version and exit\n"
        "Qt's own options (-platform NAME, -style NAME, -display HOST:N, -reverse, ...) are\n"
        "passed on to Qt.\n"
        "\n"
        "Keys: Ctrl+Return sends the text of the send box that has the focus, Ctrl+F goes to the\n"
        "message log's search box, Ctrl+Q closes the window.\n");
}

QString version_text()
{
    // CORVANE_VERSION has to be a string literal, since the three pieces are joined at compile
    // time.
    return QStringLiteral("corvane " CORVANE_VERSION "\n");
}

} // namespace app
