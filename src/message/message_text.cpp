// The message tab's text rules: display forms, log filter, port and address checks, HEX send toggle.
#include "message/message_text.h"

#include "common/hex_text.h"
#include "common/text_refresh.h"
#include "common/utf8_text.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <ctime>

namespace {

// Turns bytes and typed text into the forms shown or sent, and decides which log records, ports
// and addresses are accepted. Apart from the clock text kept per thread, the functions hold no
// state and can be called in any order. The HEX send toggle strips blanks, checks the digits and
// either regroups the text or converts it; on the way back its bytes must pass the strict UTF-8
// check to become text again. Input that is turned down is reported through return values or
// result fields.
bool is_hex_digit(QChar c)
{
    return common::digit_value(c) >= 0;
}

// Cuts text into pairs of two characters joined by single spaces.
QString in_pairs(const QString &text)
{
    // "1a2b3c" becomes "1a 2b 3c". With an odd length the last group is a single character; the
    // callers here check for an even length first.
    QString out;
    out.reserve(text.size() + text.size() / 2);
    for (int i = 0; i < text.size(); i += 2) {
        if (i > 0)
            out += QLatin1Char(' ');
        out += text.mid(i, 2);
    }
    return out;
}

QString without_blanks(const QString &text)
{
    // Only space, line feed and carriage return are dropped; a tab stays and then fails the digit
    // checks.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            out += c;
    }
    return out;
}

bool all_hex_digits(const QString &text)
{
    // True for empty text as well, so a caller that cares must test for that itself.
    for (const QChar c : text) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

} // namespace

namespace message {

QString clock_text()
{
    // Made once a second per thread: a flood asks for it for every row.
    thread_local time_t last = -1;
    thread_local QString text;
    const time_t now = ::time(nullptr);
    // Tested for inequality, so a clock that is set back renews the text too.
    if (now != last) {
        last = now;
        tm local{};
        localtime_r(&now, &local);
        text = QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    }
    return text;
}

QString received_display_form(const QByteArray &bytes, bool hex_display)
{
    // Not QString::fromUtf8: it gives one U+FFFD per byte of a character cut short.
    return hex_display ? common::hex_form(bytes) : common::decode_utf8_replacing(bytes);
}

QString content_display_form(const QString &content, bool hex_display)
{
    if (!hex_display)
        return content;
    const auto allowed = [](const QString &text) {
        for (const QChar c : text) {
            const ushort u = c.toUpper().unicode();
            if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || u == ' '))
                return false;
        }
        return true;
    };
    // Full upper-casing only past ASCII, where one character may become several (U+FB00 is "FF").
    bool ascii = true;
    for (const QChar c : content)
        ascii = ascii && c.unicode() < 0x80;
    // Content of nothing but hex digits and spaces counts as HEX already and is returned as it is,
    // whatever the grouping: "12 ab", "abc" and empty content stay, while "hello" fails at its
    // first letter and is converted.
    if (ascii ? allowed(content) : allowed(content.toUpper()))
        return content;
    return common::hex_form(content.toUtf8());
}

bool record_passes_type_rule(const MessageRecord &record, const QString &rule, const QString &all_text)
{
    if (rule == all_text)
        return true;
    if (rule == QLatin1String("TCP"))
        return record.type.contains(QLatin1String("TCP")) || record.type.contains(QLatin1String("tcp"));
    if (rule == QLatin1String("UDP"))
        return record.type.contains(QLatin1String("UDP")) || record.type.contains(QLatin1String("udp"));
    // A rule that is none of the three hides nothing.
    return true;
}

bool record_passes_filter(const MessageRecord &record, const QString &rule, const QString &all_text,
                          const QString &search_lower)
{
    if (!record_passes_type_rule(record, rule, all_text))
        return false;
    if (search_lower.isEmpty())
        return true;
    // Only the fields are lowered here, so the caller must pass the search text in lower case.
    // Each field is searched alone; a match cannot run from one into the next.
    for (const QString *field : {&record.time, &record.type, &record.source, &record.destination, &record.content}) {
        if (field->toLower().contains(search_lower))
            return true;
    }
    return false;
}

bool parse_port_text(const QString &text, qint64 &port, QString *reason)
{
    const QString trimmed = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-'))) {
        negative = trimmed[i] == QLatin1Char('-');
        ++i;
    }
    const int first_digit = i;
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const ushort u = trimmed[i].unicode();
        if (u < '0' || u > '9')
            break;
        // Anything past this is out of every port range; keep it there without overflowing.
        value = std::min<qint64>(value * 10 + (u - '0'), qint64(1) << 40);
    }
    // The first test catches text without digits ("", "+"), the second anything left after them:
    // "80a" stops at index 2 of 3.
    if (i == first_digit || i != trimmed.size()) {
        if (reason)
            *reason = QStringLiteral("invalid port number: '%1'").arg(text);
        return false;
    }
    // The sign and size are left for the caller to judge: "-5" gives -5 and "99999" gives 99999.
    // On failure port is not touched.
    port = negative ? -value : value;
    return true;
}

bool is_ipv4_text(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // inet_aton stops at the first NUL, so without this test the part before it would decide
    // alone.
    if (bytes.isEmpty() || bytes.contains('\0'))
        return false;
    in_addr address{};
    // inet_aton also takes short, hexadecimal and octal forms: "127.1" passes.
    return ::inet_aton(bytes.constData(), &address) != 0;
}

QStringList select_local_ipv4(const QList<QList<QHostAddress>> &addresses_by_interface)
{
    QStringList ips;
    for (const auto &addresses : addresses_by_interface) {
        for (const QHostAddress &address : addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = address.toString();
            if (!text.startsWith(QLatin1String("127.")))
                ips << text;
        }
    }
    // The result is never empty: with no address outside 127.x, loopback is the one entry.
    if (ips.isEmpty())
        ips << QStringLiteral("127.0.0.1");
    return ips;
}

bool decode_strict_utf8(const QByteArray &bytes, QString &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        const unsigned char b = p[i];
        int length;
        // The smallest code point that needs this length; a lower result is an overlong form, as
        // C0 80 gives 0, below 0x80.
        uint min;
        uint cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, min = 0x80, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, min = 0x800, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads length - 1 bytes past the lead byte.
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    // Set only once all bytes have passed, so text keeps its old value on failure.
    text = common::decode_utf8_replacing(bytes); // keeps NUL bytes and a leading byte order mark
    return true;
}

HexToggleResult hex_send_turned_on(const QString &box_text)
{
    HexToggleResult result;
    if (box_text.isEmpty())
        return result;
    const QString clean = without_blanks(box_text);
    if (clean.size() % 2 == 0 && all_hex_digits(clean)) {
        // Text that already holds a space is left as typed; "1a2b" becomes "1a 2b".
        if (!box_text.contains(QLatin1Char(' ')) && !clean.isEmpty()) {
            result.changed = true;
            result.text = in_pairs(clean);
        }
        return result;
    }
    // Not HEX yet: every character's code point, so characters past U+00FF give 4 or more digits.
    QStringList codes;
    // toUcs4 joins surrogate pairs into one code point. "hi" gives "68 69", and U+4E2D gives
    // "4E2D", not its UTF-8 bytes.
    for (const uint cp : box_text.toUcs4())
        codes << QStringLiteral("%1").arg(cp, 2, 16, QLatin1Char('0')).toUpper();
    result.changed = true;
    result.text = codes.join(QLatin1Char(' '));
    return result;
}

HexToggleResult hex_send_turned_off(const QString &box_text)
{
    HexToggleResult result;
    const QString clean = without_blanks(box_text);
    // Blank text or an odd digit count leaves the box alone, with no error set.
    if (clean.isEmpty() || clean.size() % 2 != 0)
        return result;
    QByteArray bytes;
    bytes.reserve(clean.size() / 2);
    for (int i = 0; i < clean.size(); i += 2) {
        if (!is_hex_digit(clean[i]) || !is_hex_digit(clean[i + 1])) {
            // The position counts within the text without blanks and names the start of the pair:
            // "12 3g" reports 2.
            result.error = QStringLiteral("non-hexadecimal number found at position %1").arg(i);
            return result;
        }
        bytes.append(static_cast<char>(common::digit_value(clean[i]) * 16 + common::digit_value(clean[i + 1])));
    }
    QString decoded;
    result.changed = true;
    // Bytes that are not valid UTF-8 stay as HEX, regrouped in pairs.
    result.text = decode_strict_utf8(bytes, decoded) ? decoded : in_pairs(clean);
    return result;
}

int connection_type_index(const Catalogue &catalogue, const QString &remembered)
{
    if (common::is_text_of(catalogue, QStringLiteral("tcp_server"), remembered))
        return 0;
    if (common::is_text_of(catalogue, QStringLiteral("tcp_client"), remembered))
        return 1;
    if (remembered == QLatin1String("UDP"))
        return 2;
    // Unrecognised text falls back to the same index as tcp_server.
    return 0;
}

int filter_index(const QString &remembered)
{
    // "TCP" and "UDP" are the same in both languages; anything else was the "all" entry.
    if (remembered == QLatin1String("TCP"))
        return 1;
    if (remembered == QLatin1String("UDP"))
        return 2;
    return 0;
}

} // namespace message
