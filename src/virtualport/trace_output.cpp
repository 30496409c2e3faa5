// Standard output of the virtual port subsystem: plain lines and trace lines.
#include "virtualport/trace_output.h"

#include <QByteArray>

#include <cstdio>

namespace virtualport {

void plain_line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    // One fwrite per line: stdio locks the stream for the call, so concurrent lines stay whole.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString trace_text(const QTime &clock, const QString &message)
{
    return QStringLiteral("[DEBUG] ") + clock.toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + message;
}

} // namespace virtualport
