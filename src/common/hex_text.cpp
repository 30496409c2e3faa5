// The HEX form of raw bytes and the hexadecimal digit rule.
#include "common/hex_text.h"

namespace common {

// Writes bytes as spaced upper-case hexadecimal text and gives the value of a single hexadecimal
// digit of either case.
QString hex_form(const QByteArray &data)
{
    static const char digits[] = "0123456789ABCDEF";
    if (data.isEmpty())
        return QString();
    // Three characters per byte less the missing last space: 3 bytes give 8. Empty data has
    // returned above, since it would give -1.
    QString out(data.size() * 3 - 1, Qt::Uninitialized);
    QChar *p = out.data();
    for (int i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data.at(i));
        if (i > 0)
            *p++ = QLatin1Char(' ');
        *p++ = QLatin1Char(digits[byte >> 4]);
        *p++ = QLatin1Char(digits[byte & 0x0F]);
    }
    return out;
}

int digit_value(QChar c)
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

} // namespace common
