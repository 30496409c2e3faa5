// AddedPortRecord: one remembered port of the serial tab with its line settings.
#pragma once

#include <QString>

// One remembered port of the serial tab's added-ports list, with the line settings (box texts)
// that were chosen when it was added.
struct AddedPortRecord {
    QString name;
    QString port;
    QString baudrate;
    QString parity;
    QString stopbits;
    QString databits;
    QString flowcontrol;
};
