// The port control panel's text rules, free of widgets: HEX send parsing and display lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

#include <optional>

// Text rules of the port control panel, free of widgets.
namespace virtualport {

// The bytes a HEX send text stands for: blanks, line feeds and carriage returns are dropped
// anywhere; other whitespace (tabs, say) may stand only between pairs; every pair of hex digits is
// one byte. No value for an odd digit count or any other character. An empty text is no bytes.
std::optional<QByteArray> parse_hex_send(const QString &text);

// "RECV", "SEND", "SYS" or "INFO" by direction, and whether HEX applies ("receive" and "send" only).
QString prefix_for(const QString &direction);

// "[{HH:MM:SS}] {prefix}: {body}\n".
QString display_line(const QTime &clock, const QString &prefix, const QString &body);

// The body of a line for bytes: HEX form ("0D 0A 41"), or the bytes as UTF-8 with U+FFFD for invalid sequences.
QString byte_body(const QByteArray &data, bool hex);

} // namespace virtualport
