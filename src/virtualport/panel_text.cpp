#include "virtualport/panel_text.h"

namespace panel_text {

namespace {

int hex_digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool is_between_pairs_blank(QChar c)
{
    const ushort u = c.unicode();
    return u == '\t' || u == '\v' || u == '\f';
}

} // namespace

QString hex_form(const QByteArray &data)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(data.size() * 3);
    for (int i = 0; i < data.size(); ++i) {
        if (i)
            out += QLatin1Char(' ');
        const auto byte = static_cast<unsigned char>(data.at(i));
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0x0f]);
    }
    return out;
}

std::optional<QByteArray> parse_hex_send(const QString &text)
{
    QString rest;
    rest.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            rest += c;
    }
    QByteArray out;
    out.reserve(rest.size() / 2);
    int i = 0;
    while (i < rest.size()) {
        if (is_between_pairs_blank(rest.at(i))) {
            ++i;
            continue;
        }
        if (i + 1 >= rest.size())
            return std::nullopt;
        const int high = hex_digit(rest.at(i));
        const int low = hex_digit(rest.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

QString prefix_for(const QString &direction)
{
    if (direction == QLatin1String("receive"))
        return QStringLiteral("RECV");
    if (direction == QLatin1String("send"))
        return QStringLiteral("SEND");
    if (direction == QLatin1String("system"))
        return QStringLiteral("SYS");
    return QStringLiteral("INFO");
}

QString display_line(const QTime &clock, const QString &prefix, const QString &body)
{
    return QLatin1Char('[') + clock.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + prefix +
           QStringLiteral(": ") + body + QLatin1Char('\n');
}

QString byte_body(const QByteArray &data, bool hex)
{
    // With the size: the QByteArray form of fromUtf8 stops at the first NUL byte.
    return hex ? hex_form(data) : QString::fromUtf8(data.constData(), data.size());
}

} // namespace panel_text
