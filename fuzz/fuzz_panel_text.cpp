// The port panel's text rules: the HEX send text and the body of a received chunk.
#include "common/hex_text.h"
#include "common/utf8_text.h"
#include "virtualport/panel_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

int digit_count(const QString &text)
{
    int n = 0;
    for (const QChar c : text)
        n += QByteArray("0123456789abcdefABCDEF").contains(static_cast<char>(c.unicode() < 0x80 ? c.unicode() : 'g'));
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString text = common::decode_utf8_replacing(bytes);

    // HEX form reads back through the panel's own HEX send rule.
    const QString hex = common::hex_form(bytes);
    check(hex.size() == (bytes.isEmpty() ? 0 : bytes.size() * 3 - 1));
    const std::optional<QByteArray> again = virtualport::parse_hex_send(hex);
    check(again && *again == bytes);
    check(virtualport::byte_body(bytes, true) == hex);

    // A received chunk's text body keeps every character, NUL bytes and what follows them too: it
    // re-encodes to the bytes, or it marks the invalid sequences (at most one mark per byte).
    const QString body = virtualport::byte_body(bytes, false);
    const int marks = body.count(QChar(QChar::ReplacementCharacter));
    check(body.toUtf8() == bytes || (marks >= 1 && marks <= bytes.size()));
    check(body == text);

    // HEX send: a result has one byte per two digits, and its HEX form holds the text's digits.
    const std::optional<QByteArray> parsed = virtualport::parse_hex_send(text);
    if (parsed) {
        check(parsed->size() * 2 == digit_count(text));
        QString digits;
        for (const QChar c : text)
            if (c.unicode() < 0x80 && QByteArray("0123456789abcdefABCDEF").contains(static_cast<char>(c.unicode())))
                digits += c;
        check(common::hex_form(*parsed).remove(QLatin1Char(' ')) == digits.toUpper());
    }

    // The line keeps its prefix and body whole.
    const QString line = virtualport::display_line(QTime(12, 34, 56), virtualport::prefix_for(text), text);
    check(line == QStringLiteral("[12:34:56] ") + virtualport::prefix_for(text) + QStringLiteral(": ") + text +
                      QLatin1Char('\n'));
    return 0;
}
