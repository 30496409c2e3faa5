// Finding socat and tty0tty, and the folder where the virtual devices live.
#pragma once

#include <QString>
#include <QStringList>

// Where the virtual devices live: the ttyV links that socat makes and the tnt devices of tty0tty.
// It is /dev for the tool; tests point it at a folder of their own before they build a manager or
// the main window, so that they never touch the real /dev.
QString virtual_device_folder();
void set_virtual_device_folder(const QString &folder);

// The full path of the first executable named "socat" along PATH, or an empty text.
QString find_socat_on_path();

// True when "{folder}/tnt*" matches a path, or else when the output of `lsmod` mentions tty0tty;
// false on any failure (lsmod missing, say).
bool check_tty0tty_in(const QString &folder);

// The paths that match "{folder}/tnt*", in ascending character order (tnt10 before tnt2).
QStringList tnt_devices_in(const QString &folder);
