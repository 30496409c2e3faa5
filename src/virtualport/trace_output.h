// Standard output of the virtual port subsystem: plain lines and trace lines.
#pragma once

#include <QString>
#include <QTime>

// Standard output of the virtual port subsystem. Each line is written with one call and flushed at
// once, so lines from monitor threads never interleave with each other or with the GUI thread's.
namespace virtualport {

// A line as it stands, without prefix.
void plain_line(const QString &text);

// "[DEBUG] {HH:MM:SS.mmm} {message}" for the given local time.
QString trace_text(const QTime &clock, const QString &message);

// The word that stands in a trace line for a value that is absent.
inline QString absent_word() { return QStringLiteral("None"); }
inline QString flag_word(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace virtualport
