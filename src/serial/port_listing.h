// Where the serial tab looks for devices, and the paths its file-name patterns find there.
#pragma once

#include <QString>
#include <QStringList>

namespace serial {

// The folder of the host's serial devices: /dev for the tool. Tests point it at a folder of their
// own before they build the main window, so that the port list and its watcher never depend on
// what the host's /dev holds or has to have added to it.
QString device_folder();
void set_device_folder(const QString &folder);

// The paths that "{folder}/ttyS*", "{folder}/ttyUSB*", "{folder}/ttyACM*" and "{folder}/ttyV*"
// match, pattern by pattern in that order; broken links count too.
QStringList pattern_matches(const QString &folder);

} // namespace serial
