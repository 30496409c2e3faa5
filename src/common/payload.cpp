// The bytes that a send box's text stands for, as UTF-8 or as HEX digit pairs.
#include "common/payload.h"

#include "common/hex_text.h"

namespace common {

PreparedPayload prepare_payload(const QString &text, bool hex_mode)
{
    PreparedPayload result;
    if (text.isEmpty())
        return result;
    if (!hex_mode) {
        result.data = text.toUtf8();
        return result;
    }

    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        // Only these four are dropped; other blanks, such as a no-break space, go on to the digit
        // check.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            continue;
        digits += c;
    }
    // Blank-only HEX text leaves data and error both empty: nothing to send, not a mistake.
    if (digits.isEmpty())
        return result;

    for (int i = 0; i < digits.size(); ++i) {
        if (digit_value(digits.at(i)) < 0) {
            QString shown = digits.at(i);
            // A character beyond U+FFFF takes two QChars, so the message needs both halves to show
            // it.
            if (digits.at(i).isHighSurrogate() && i + 1 < digits.size())
                shown += digits.at(i + 1);
            // The position counts from 1 with blanks left out: "0 1 G" reports G at 3.
            result.error = QStringLiteral("invalid character '%1' at position %2").arg(shown).arg(i + 1);
            return result;
        }
    }
    if (digits.size() % 2 != 0) {
        result.error = QStringLiteral("odd number of hex digits (%1)").arg(digits.size());
        return result;
    }

    result.data.reserve(digits.size() / 2);
    // The even length checked above keeps i + 1 in range; "4F" gives 4 * 16 + 15 = 79.
    for (int i = 0; i < digits.size(); i += 2)
        result.data.append(static_cast<char>(digit_value(digits.at(i)) * 16 + digit_value(digits.at(i + 1))));
    return result;
}

} // namespace common
