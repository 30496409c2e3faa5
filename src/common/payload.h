// The bytes that a send box's text stands for, as UTF-8 or as HEX digit pairs.
#pragma once

#include <QByteArray>
#include <QString>

namespace common {

// The bytes that a send box's text stands for. An empty data means "send nothing"; when error is
// set the text was meant as HEX but could not be read, and error says why.
struct PreparedPayload {
    QByteArray data;
    QString error;
};

// Text mode gives the UTF-8 of the text. HEX mode drops spaces, tabs, CR and LF and reads the rest
// as pairs of hexadecimal digits.
PreparedPayload prepare_payload(const QString &text, bool hex_mode);

} // namespace common
