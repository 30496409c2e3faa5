// The port control panel's text rules.
#include "virtualport/panel_text.h"

#include "common/hex_text.h"
#include "common/utf8_text.h"

namespace virtualport {

namespace {

// Turns typed hex into bytes for sending, and bytes or messages into lines for display. The
// functions keep no state, so they can be called in any order. For a display line, the caller
// joins the results of prefix_for and byte_body through display_line.
bool is_between_pairs_blank(QChar c)
{
    const ushort u = c.unicode();
    return u == '\t' || u == '\v' || u == '\f';
}

} // namespace

// Blanks and line breaks go first, so they may even split a pair: "4 1" becomes "41" and gives 4 *
// 16 + 1 = 65, the byte 0x41. A tab stays in and is skipped only where a pair would start. One bad
// pair discards the whole text.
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
        const int high = common::digit_value(rest.at(i));
        const int low = common::digit_value(rest.at(i + 1));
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
    // An unknown or empty direction falls through to here.
    return QStringLiteral("INFO");
}

QString display_line(const QTime &clock, const QString &prefix, const QString &body)
{
    return QLatin1Char('[') + clock.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + prefix +
           QStringLiteral(": ") + body + QLatin1Char('\n');
}

QString byte_body(const QByteArray &data, bool hex)
{
    if (hex)
        return common::hex_form(data);
    return common::decode_utf8_replacing(data);
}

} // namespace virtualport
