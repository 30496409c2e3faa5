/*
 * Sets up the process-wide environment for tests, keeping a platform plugin the caller has already
 * chosen.
 */
#include "test_main.h"

#include <QSettings>
#include <QTemporaryDir>

namespace corvane_test {

void prepare_environment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Being static, the folder lasts until the process exits, so settings objects can use it
    // throughout the run.
    static QTemporaryDir settings_dir(QDir::tempPath() + QStringLiteral("/corvane-test-settings-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", settings_dir.path().toLocal8Bit());
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settings_dir.path());
}

} // namespace corvane_test
