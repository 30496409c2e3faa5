// The serial tab's rules for outside text and bytes: the strict UTF-8 decoder, the received chunk's
// form, the send suffix, the escaped echo and the automatic reply bytes.
#include "common/hex_text.h"
#include "serial/serial_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads an escaped form back; the inverse of escaped_form for every text.
QString unescape(const QString &escaped)
{
    QString out;
    for (int i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        check(i + 1 < escaped.size());
        const QChar kind = escaped.at(++i);
        int width = 0;
        switch (kind.unicode()) {
        case '\\': out += QLatin1Char('\\'); continue;
        case 't': out += QLatin1Char('\t'); continue;
        case 'n': out += QLatin1Char('\n'); continue;
        case 'r': out += QLatin1Char('\r'); continue;
        case '\'': out += QLatin1Char('\''); continue;
        case 'x': width = 2; break;
        case 'u': width = 4; break;
        case 'U': width = 8; break;
        default: check(false);
        }
        check(i + width < escaped.size());
        bool ok = false;
        const uint cp = escaped.mid(i + 1, width).toUInt(&ok, 16);
        check(ok);
        i += width;
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(static_cast<ushort>(cp));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));

    // Strict decoder: valid exactly when no error offset, and then it round-trips byte for byte
    // (a byte-order mark and NUL bytes included).
    QString text;
    const int error_at = serial::utf8_error_offset(bytes);
    const bool valid = serial::decode_utf8_strict(bytes, &text);
    check(valid == (error_at < 0));
    check(error_at < static_cast<int>(size));
    if (valid) {
        check(text.toUtf8() == bytes);
        check(serial::chunk_text(bytes, false) == text);
        // A valid prefix stays valid up to a cut inside a sequence only.
    } else {
        // Everything before the error offset is valid on its own.
        check(serial::utf8_error_offset(bytes.left(error_at)) < 0);
        check(serial::chunk_text(bytes, false) == common::hex_form(bytes));
    }

    // HEX form: three characters per byte less one, and it reads back to the bytes.
    const QString hex = common::hex_form(bytes);
    check(hex.size() == (bytes.isEmpty() ? 0 : bytes.size() * 3 - 1));
    check(QByteArray::fromHex(hex.toLatin1()) == bytes);
    check(serial::chunk_text(bytes, true) == hex);
    check(serial::auto_reply_bytes(hex, true) == bytes);

    // The rest takes the input as text typed into a box.
    const QString field = QString::fromUtf8(bytes.constData(), bytes.size());

    // Suffix: only "\r" and "\n" change; without a backslash the field is its UTF-8.
    const QByteArray suffix = serial::suffix_bytes(field);
    if (!field.contains(QLatin1Char('\\')))
        check(suffix == field.toUtf8());
    check(suffix.size() <= field.toUtf8().size());
    QByteArray expected = field.toUtf8();
    expected.replace("\\r", "\r");
    expected.replace("\\n", "\n");
    check(suffix == expected);

    // Escaped form: no character below U+0020 survives, and it reads back to the text.
    const QString escaped = serial::escaped_form(field);
    for (const QChar c : escaped)
        check(c.unicode() >= 0x20);
    check(unescape(escaped) == field);

    // Echo: the text itself unless it holds control characters (text mode only).
    const QString echo = serial::echo_line(field, false);
    check(echo.startsWith(QLatin1String("[Send] ")) && echo.endsWith(QLatin1Char('\n')));
    const QString shown = echo.mid(7, echo.size() - 8);
    check(shown == (serial::has_control_characters(field) ? escaped : field));
    check(serial::echo_line(field, true) == QStringLiteral("[Send] ") + field + QLatin1Char('\n'));

    // Reply bytes: in text mode the UTF-8; in HEX mode either the pairs read or the UTF-8.
    check(serial::auto_reply_bytes(field, false) == field.toUtf8());
    const QByteArray reply = serial::auto_reply_bytes(field, true);
    if (reply != field.toUtf8()) {
        QString digits = field;
        digits.remove(QLatin1Char(' '));
        check(common::hex_form(reply).remove(QLatin1Char(' ')) == digits.toUpper());
    }

    // Line ends: no CR is left, and nothing but line ends changes.
    const QString normalized = serial::normalize_line_ends(field);
    check(!normalized.contains(QLatin1Char('\r')));
    QString flat = field;
    check(QString(normalized).remove(QLatin1Char('\n')) == flat.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')));
    return 0;
}
