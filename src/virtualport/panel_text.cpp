#include "virtualport/panel_text.h"

#include "app/hex_text.h"

namespace panel_text {

namespace {



// UTF-8 with one U+FFFD for each maximal invalid subsequence (the Unicode recommended practice):
// a multi-byte character cut short, as a chunk boundary cuts it, is one replacement character,
// not one per byte; a leading byte order mark stays a character like any other.
QString decode_utf8_replacing(const QByteArray &data)
{
    QString out;
    out.reserve(data.size());
    const int n = data.size();
    const auto byte_at = [&data](int i) { return static_cast<unsigned char>(data.at(i)); };
    int i = 0;
    while (i < n) {
        const unsigned char lead = byte_at(i);
        if (lead < 0x80) {
            out += QChar(static_cast<ushort>(lead));
            ++i;
            continue;
        }
        int need = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        uint code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        int j = i + 1;
        int got = 0;
        while (got < need && j < n && byte_at(j) >= low && byte_at(j) <= high) {
            code = (code << 6) | (byte_at(j) & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++j;
            ++got;
        }
        if (got < need)
            out += QChar(QChar::ReplacementCharacter);
        else if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else
            out += QChar(static_cast<ushort>(code));
        i = j;
    }
    return out;
}

bool is_between_pairs_blank(QChar c)
{
    const ushort u = c.unicode();
    return u == '\t' || u == '\v' || u == '\f';
}

} // namespace

QString hex_form(const QByteArray &data)
{
    return hex_text::hex_form(data);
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
        const int high = hex_text::digit_value(rest.at(i));
        const int low = hex_text::digit_value(rest.at(i + 1));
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
    if (hex)
        return hex_form(data);
    // Qt's decoder is fast but drops a leading byte order mark and gives one U+FFFD per byte of a
    // cut-short character; the careful decoder runs only where either can happen.
    const QString fast = QString::fromUtf8(data);
    if (!fast.contains(QChar(QChar::ReplacementCharacter)) && !data.startsWith("\xEF\xBB\xBF"))
        return fast;
    return decode_utf8_replacing(data);
}

} // namespace panel_text
