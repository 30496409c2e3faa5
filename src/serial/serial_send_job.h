// SerialSendJob: one send of the serial tab on its way to the device.
#pragma once

#include <QString>

struct SerialSendJob {
    quint64 id = 0;     // the worker's write id
    qint64 total = 0;   // payload bytes, suffix included
    QString text;       // the send box's text as sent, for the echo line once the bytes are written
    bool hex_mode = false;
    bool from_tick = false;
    bool after_failure = false; // ended because a send before it failed
    qint64 queued_ms = 0; // when it was handed to the worker (ms since the epoch)
};
