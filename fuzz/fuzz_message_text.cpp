// The message tab's rules for outside text and bytes: the HEX send toggle both ways, the HEX
// display rule, the received bytes' form, the strict UTF-8 decoder and the port field.
#include "common/hex_text.h"
#include "message/message_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool only_hex_and_spaces(const QString &text)
{
    for (const QChar c : text.toUpper()) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || u == ' '))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());

    // Received bytes: HEX form reads back; the text form is what the lenient decoder gives.
    const QString hex = common::hex_form(bytes);
    check(hex.size() == (bytes.isEmpty() ? 0 : bytes.size() * 3 - 1));
    check(QByteArray::fromHex(hex.toLatin1()) == bytes);
    check(message::received_display_form(bytes, true) == hex);

    // Strict decoder: when it accepts, the text is the bytes exactly, and so is the received form;
    // otherwise the received form marks at least one invalid sequence and at most one per byte.
    QString strict;
    const QString received = message::received_display_form(bytes, false);
    if (message::decode_strict_utf8(bytes, strict)) {
        check(strict.toUtf8() == bytes);
        check(received == strict);
    } else {
        const int marks = received.count(QChar(QChar::ReplacementCharacter));
        check(marks >= 1 && marks <= bytes.size());
    }

    // Display rule: leaves text alone without HEX display; under it the cell is always HEX-like.
    check(message::content_display_form(text, false) == text);
    const QString cell = message::content_display_form(text, true);
    check(only_hex_and_spaces(cell));
    if (only_hex_and_spaces(text))
        check(cell == text);
    else
        check(QByteArray::fromHex(cell.toLatin1()) == text.toUtf8());

    // Toggle on, then off: HEX-ready text is only regrouped; other text becomes code points. Off
    // never both changes and reports an error.
    const message::HexToggleResult on = message::hex_send_turned_on(text);
    if (on.changed) {
        check(!on.text.isEmpty() && on.error.isEmpty());
        check(only_hex_and_spaces(on.text));
    }
    const message::HexToggleResult off = message::hex_send_turned_off(text);
    check(!(off.changed && !off.error.isEmpty()));
    if (off.changed) {
        // The box's digits read as bytes: the decoded text re-encodes to them, or the pairs stay.
        QString digits = text;
        digits.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        const QByteArray expected = QByteArray::fromHex(digits.toLatin1());
        check(off.text.toUtf8() == expected || QByteArray::fromHex(off.text.toLatin1()) == expected);
    }
    // Text typed without HEX send, turned on and off again, comes back when every character is
    // one byte's worth and the text itself was not already HEX-ready.
    if (on.changed && !text.isEmpty()) {
        const message::HexToggleResult back = message::hex_send_turned_off(on.text);
        bool latin1 = true;
        for (const uint cp : text.toUcs4())
            latin1 = latin1 && cp < 0x80;
        QString clean = text;
        clean.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        const bool was_hex_ready = clean.size() % 2 == 0 && only_hex_and_spaces(clean);
        if (latin1 && !was_hex_ready)
            check(back.changed && back.text == text);
    }

    // Port field: accepted numbers print back to the trimmed text (sign and leading zeros aside).
    qint64 port = -1;
    QString reason;
    if (message::parse_port_text(text, port, &reason)) {
        check(reason.isEmpty());
        const QString trimmed = text.trimmed();
        if (trimmed.size() < 12 && !trimmed.startsWith(QLatin1Char('+')) && !trimmed.startsWith(QLatin1Char('0')) &&
            !trimmed.startsWith(QLatin1String("-0")))
            check(QString::number(port) == trimmed);
    } else {
        check(!reason.isEmpty() && port == -1);
    }
    message::is_ipv4_text(text);
    return 0;
}
