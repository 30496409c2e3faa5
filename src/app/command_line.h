// What the command line asks for before any window exists: a start, the help, the version, or a refusal.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

struct CommandLineRequest {
    enum class Action { Start, Help, Version, Refuse };
    Action action = Action::Start;
    // For Refuse: the one line that says what was wrong.
    QString message;
};

// Reads the arguments after the program name. --help / -h and --version / -v answer at once;
// Qt's own options (-platform, -style, -display and the others QApplication takes, with one or two
// dashes, their value beside them or after "=") are left for Qt; anything else is refused.
CommandLineRequest read_command_line(const QStringList &arguments);

// The texts printed for --help and --version; the version is the build's project version.
QString help_text();
QString version_text();

} // namespace app
