// The message tab's text rules, free of widgets (display forms, filter, checks, HEX send toggle).
#pragma once

#include "common/catalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QHostAddress;

// One row of the message log, as it was logged (the content before any display rule).
struct MessageRecord {
    QString time;
    QString type;
    QString source;
    QString destination;
    QString content;
};

namespace message {

// "HH:MM:SS" of the local time now.
QString clock_text();

// Received bytes as the log shows them: the HEX form, or UTF-8 with each invalid sequence
// replaced by U+FFFD.
QString received_display_form(const QByteArray &bytes, bool hex_display);

// The content cell of a record: under HEX display, content that is not already made only of
// hexadecimal digits and spaces is shown as the HEX form of its UTF-8 bytes.
QString content_display_form(const QString &content, bool hex_display);

// The log filter: type rule ("TCP", "UDP", the "all" text, or anything else meaning every record)
// and a lower-cased search text that must occur in one of the record's lower-cased fields.
bool record_passes_filter(const MessageRecord &record, const QString &rule, const QString &all_text,
                          const QString &search_lower);
bool record_passes_type_rule(const MessageRecord &record, const QString &rule, const QString &all_text);

// A port field read as a decimal whole number with blanks around it allowed. False with reason
// set when the text is no number; the range is the caller's to check.
bool parse_port_text(const QString &text, qint64 &port, QString *reason);

// True for what the standard IPv4 text conversion accepts (its short numeric forms included);
// host names are refused.
bool is_ipv4_text(const QString &text);

// The non-loopback IPv4 addresses, interface by interface, in the order given; "127.0.0.1" alone
// when none is left.
QStringList select_local_ipv4(const QList<QList<QHostAddress>> &addresses_by_interface);

// Decodes bytes as strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool decode_strict_utf8(const QByteArray &bytes, QString &text);

// The send box rewritten when HEX send is turned on or off. changed is false when the box stays
// as it is; error (turning off only) describes text that is not hexadecimal.
struct HexToggleResult {
    bool changed = false;
    QString text;
    QString error;
};
HexToggleResult hex_send_turned_on(const QString &box_text);
HexToggleResult hex_send_turned_off(const QString &box_text);

// The entry to select again after the connection-type list or the log filter was refilled in the
// new language, from the text it showed before (in either language).
int connection_type_index(const Catalogue &catalogue, const QString &remembered);
int filter_index(const QString &remembered);

} // namespace message
