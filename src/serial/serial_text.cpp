// The serial tab's text rules: strict UTF-8, escaped echo, suffix and reply bytes, port list order.
#include "serial/serial_text.h"

#include "common/hex_text.h"

#include <QChar>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cstring>

namespace serial {

namespace {

// Length of the valid UTF-8 sequence at data[i], or 0 if there is none (RFC 3629).
int utf8_sequence_length(const unsigned char *data, int size, int i)
{
    const unsigned char b0 = data[i];
    if (b0 < 0x80)
        return 1;
    // The bounds test comes first, so a sequence cut off by the end of the data counts as invalid
    // and nothing past the end is read.
    const auto continuation = [&](int k) { return i + k < size && (data[i + k] & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only encode values below U+0080, which take one
    // byte.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        const unsigned char b1 = data[i + 1];
        // E0 80 80 would encode U+0000 in three bytes; the first value that needs three is U+0800,
        // written E0 A0 80.
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        const unsigned char b1 = data[i + 1];
        if (b0 == 0xF0 && b1 < 0x90)
            return 0; // overlong
        // F4 8F BF BF is U+10FFFF, the last code point, so a second byte of 90 or more goes past
        // it.
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    // What remains is 80 to C1 and F5 to FF, which never start a sequence.
    return 0;
}

// The offset is that of the lead byte, not of the byte that breaks its sequence: 41 E2 82 gives 1.
// Empty data is valid and gives -1.
int first_invalid_utf8(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const int size = data.size();
    int i = 0;
    while (i < size) {
        // Plain ASCII runs dominate real traffic; skip them eight bytes at a time.
        while (i + 8 <= size) {
            quint64 word;
            // memcpy because bytes + i need not be aligned for a quint64. The mask then tests the
            // top bit of all eight bytes at once, so byte order does not matter.
            std::memcpy(&word, bytes + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        // The skip can end exactly at size, as with 16 ASCII bytes, and then there is no byte left
        // to look at.
        if (i >= size)
            break;
        const int length = utf8_sequence_length(bytes, size, i);
        if (length == 0)
            return i;
        i += length;
    }
    return -1;
}

bool is_printable(uint code_point)
{
    if (code_point == 0x20)
        return true;
    // Every space but U+0020 counts as not printable, so escaped_form makes a no-break space
    // visible as \xa0.
    switch (QChar::category(code_point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return false;
    default:
        return true;
    }
}



QString hex_digits(uint value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

} // namespace

int utf8_error_offset(const QByteArray &data)
{
    return first_invalid_utf8(data);
}

bool decode_utf8_strict(const QByteArray &data, QString *text)
{
    // The loop below relies on this check: it reads continuation bytes without testing the size
    // and tells sequence lengths from the lead byte alone. Returning here also leaves *text as it
    // was.
    if (first_invalid_utf8(data) >= 0)
        return false;
    // Decoded here rather than by QString::fromUtf8, which drops a leading byte-order mark and
    // stops at the first NUL byte.
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const int size = data.size();
    // size is enough room: sequences of one to three bytes give one UTF-16 unit and those of four
    // bytes give two. The unused tail is cut off after the loop.
    QString out(size, Qt::Uninitialized);
    QChar *p = out.data();
    int i = 0;
    while (i < size) {
        const unsigned char b0 = bytes[i];
        if (b0 < 0x80) {
            *p++ = QChar(ushort(b0));
            ++i;
        } else if (b0 < 0xE0) {
            *p++ = QChar(ushort(((b0 & 0x1F) << 6) | (bytes[i + 1] & 0x3F)));
            i += 2;
        } else if (b0 < 0xF0) {
            *p++ = QChar(ushort(((b0 & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F)));
            i += 3;
        } else {
            // F0 9F 98 80 gives 0x1F600, stored as the surrogate pair D83D DE00.
            const uint cp = (uint(b0 & 0x07) << 18) | (uint(bytes[i + 1] & 0x3F) << 12) | (uint(bytes[i + 2] & 0x3F) << 6)
                            | uint(bytes[i + 3] & 0x3F);
            *p++ = QChar(QChar::highSurrogate(cp));
            *p++ = QChar(QChar::lowSurrogate(cp));
            i += 4;
        }
    }
    out.resize(static_cast<int>(p - out.constData()));
    *text = out;
    return true;
}

QString chunk_text(const QByteArray &data, bool hex_mode)
{
    if (!hex_mode) {
        QString text;
        if (decode_utf8_strict(data, &text))
            return text;
    }
    // One invalid byte turns the whole chunk into HEX, so where a chunk is cut affects how it
    // shows; see chunk_cut.
    return common::hex_form(data);
}

qint64 chunk_cut(const QByteArray &data, qint64 max_bytes)
{
    const qint64 size = data.size();
    // A max_bytes of zero or less means no limit. Past this line cut stays below size, so
    // byte(cut) can be read further down.
    if (size <= max_bytes || max_bytes <= 0)
        return size;
    const auto byte = [&data](qint64 i) { return static_cast<unsigned char>(data.at(int(i))); };
    qint64 cut = max_bytes;
    // Back to the lead byte of a sequence that the cut would split (at most three bytes back).
    for (qint64 lead = cut - 1; lead >= 0 && lead >= cut - 3; --lead) {
        const unsigned char b = byte(lead);
        if ((b & 0xC0) == 0x80)
            continue;
        // With 61 62 E2 82 AC and max_bytes 4, the walk passes 82 and finds E2 at 2; 2 + 3 is more
        // than 4, so the cut moves back to 2.
        const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // lead > 0 keeps the result above zero, so a chunk takes at least one byte.
        if (lead + length > cut && lead > 0)
            cut = lead;
        break;
    }
    // The LF goes along with its CR, so the result can be max_bytes + 1: "ab\r\ncd" with a limit
    // of 3 gives 4.
    if (byte(cut - 1) == '\r' && byte(cut) == '\n')
        ++cut;
    return cut;
}

qint64 next_poll_bound(qint64 bound, qint64 taken, qint64 elapsed_ns)
{
    qint64 next = bound;
    // Going over the budget halves the bound even if the poll was not full. A full poll at 256 KiB
    // leads to 128 KiB after 5 ms, stays at 256 KiB after 3 ms and leads to 512 KiB after 1 ms.
    if (elapsed_ns > kPollBudgetNs)
        next = bound / 2;
    else if (taken >= bound && elapsed_ns < kPollBudgetNs / 2)
        next = bound * 2;
    return std::clamp(next, kSmallestPoll, kLargestPoll);
}

QByteArray suffix_bytes(const QString &field)
{
    QString text = field;
    // A backslash cannot be escaped: two backslashes and an n become one backslash and an LF.
    text.replace(QLatin1String("\\r"), QLatin1String("\r"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text.toUtf8();
}

bool has_control_characters(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // DEL and U+0080 to U+009F do not count here, although escaped_form would escape them.
        if (u < 0x20 && u != '\r' && u != '\n' && u != '\t')
            return true;
    }
    return false;
}

QString escaped_form(const QString &text)
{
    // Single quotes stay bare only when the text has no double quote: it's is kept, but in a text
    // that also holds a double quote it becomes it\'s. Double quotes are never escaped.
    const bool escape_single_quote = !(text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"')));
    QString out;
    out.reserve(text.size() + 8);
    for (int i = 0; i < text.size(); ++i) {
        uint cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // The continue statements go on with the for loop, so these characters never reach the
        // printable test.
        switch (cp) {
        case '\\': out += QLatin1String("\\\\"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        case '\n': out += QLatin1String("\\n"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\'':
            out += escape_single_quote ? QLatin1String("\\'") : QLatin1String("'");
            continue;
        default: break;
        }
        if (is_printable(cp)) {
            if (QChar::requiresSurrogates(cp)) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(static_cast<ushort>(cp));
            }
        } else if (cp < 0x100) {
            out += QLatin1String("\\x") + hex_digits(cp, 2);
        } else if (cp < 0x10000) {
            out += QLatin1String("\\u") + hex_digits(cp, 4);
        } else {
            out += QLatin1String("\\U") + hex_digits(cp, 8);
        }
    }
    return out;
}

QString echo_line(const QString &send_text, bool hex_send)
{
    // Tab, CR and LF alone do not cause escaping and are echoed raw. Once another control
    // character is present they are escaped with the rest.
    const QString shown = !hex_send && has_control_characters(send_text) ? escaped_form(send_text) : send_text;
    return QStringLiteral("[Send] ") + shown + QLatin1Char('\n');
}

QByteArray auto_reply_bytes(const QString &reply_text, bool hex_send)
{
    if (hex_send) {
        QString digits = reply_text;
        // Spaces go before pairing, so "4 14 2" reads as 41 42. Other blanks stay and make the HEX
        // reading fail.
        digits.remove(QLatin1Char(' '));
        QByteArray bytes;
        bytes.reserve(digits.size() / 2);
        // An odd number of digits skips the loop and falls back to text. An empty reply is valid
        // and gives no bytes.
        bool valid = digits.size() % 2 == 0;
        for (int i = 0; valid && i < digits.size(); i += 2) {
            const int high = common::digit_value(digits.at(i));
            const int low = common::digit_value(digits.at(i + 1));
            valid = high >= 0 && low >= 0;
            // A bad pair appends a meaningless byte too, but valid is then false and bytes is
            // dropped.
            bytes.append(static_cast<char>(high * 16 + low));
        }
        if (valid)
            return bytes;
    }
    // A failed HEX reading also ends here: "4G" is sent as the two characters 34 47.
    return reply_text.toUtf8();
}

QString normalize_line_ends(const QString &text)
{
    QString out = text;
    // Pairs must go first; replacing lone CRs before them would turn each CR LF into two line
    // breaks. A pair split over two calls would do the same, which chunk_cut avoids at its cuts.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QStringList merged_port_list(const QStringList &pattern_matches, const QStringList &library_ports)
{
    QStringList ports;
    QSet<QString> seen;
    for (const QStringList *list : {&pattern_matches, &library_ports})
        for (const QString &path : *list)
            if (!seen.contains(path)) {
                seen.insert(path);
                ports << path;
            }
    // UTF-8 byte order is code point order, also beyond the BMP where UTF-16 order is not.
    std::sort(ports.begin(), ports.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    // The sort undoes the order of insertion and compares digits as characters, so ttyUSB10 comes
    // before ttyUSB2.
    return ports;
}

SerialParity parity_from_text(const QString &text)
{
    // The comparison is exact and case-sensitive: "even" gives None.
    if (text == QLatin1String("EVEN"))
        return SerialParity::Even;
    if (text == QLatin1String("ODD"))
        return SerialParity::Odd;
    if (text == QLatin1String("MARK"))
        return SerialParity::Mark;
    if (text == QLatin1String("SPACE"))
        return SerialParity::Space;
    return SerialParity::None;
}

SerialStopBits stop_bits_from_text(const QString &text)
{
    if (text == QLatin1String("1.5"))
        return SerialStopBits::OneAndHalf;
    if (text == QLatin1String("2"))
        return SerialStopBits::Two;
    return SerialStopBits::One;
}

int data_bits_from_text(const QString &text)
{
    bool ok = false;
    const int bits = text.toInt(&ok);
    // Numbers out of range are not clamped to the nearest end: "4" gives 8, not 5.
    return ok && bits >= 5 && bits <= 8 ? bits : 8;
}

SerialFlowControl flow_control_from_text(const QString &text)
{
    if (text == QLatin1String("RTS/CTS"))
        return SerialFlowControl::RtsCts;
    if (text == QLatin1String("XON/XOFF"))
        return SerialFlowControl::XonXoff;
    return SerialFlowControl::None;
}

QString parity_text(SerialParity parity)
{
    switch (parity) {
    case SerialParity::Even: return QStringLiteral("EVEN");
    case SerialParity::Odd: return QStringLiteral("ODD");
    case SerialParity::Mark: return QStringLiteral("MARK");
    case SerialParity::Space: return QStringLiteral("SPACE");
    // None shares the final return with any value outside the enumerators.
    case SerialParity::None: break;
    }
    return QStringLiteral("NONE");
}

QString stop_bits_text(SerialStopBits stop_bits)
{
    switch (stop_bits) {
    case SerialStopBits::OneAndHalf: return QStringLiteral("1.5");
    case SerialStopBits::Two: return QStringLiteral("2");
    case SerialStopBits::One: break;
    }
    return QStringLiteral("1");
}

QString flow_control_text(SerialFlowControl flow)
{
    switch (flow) {
    case SerialFlowControl::RtsCts: return QStringLiteral("RTS/CTS");
    case SerialFlowControl::XonXoff: return QStringLiteral("XON/XOFF");
    case SerialFlowControl::None: break;
    }
    return QStringLiteral("NONE");
}

qint64 baud_rate_from_text(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Ten digits are enough for INT_MAX and cannot overflow the qint64 below. Leading zeros count,
    // so 9600 padded to eleven digits is refused.
    if (trimmed.isEmpty() || trimmed.size() > 10)
        return -1;
    for (const QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    const qint64 rate = trimmed.toLongLong();
    // Ten digits can still be too much: "3000000000" is refused here, as is "0".
    return rate >= 1 && rate <= INT_MAX ? rate : -1;
}

QString line_settings_text(const SerialSettings &settings)
{
    // Indexed by the numeric value of SerialParity, so the letters must stay in step with its
    // enumerators, and a new one needs a letter here.
    static const char letters[] = {'N', 'E', 'O', 'M', 'S'};
    return QStringLiteral("%1 %2%3%4")
        .arg(settings.baud_rate)
        .arg(settings.data_bits)
        .arg(QLatin1Char(letters[static_cast<int>(settings.parity)]))
        .arg(stop_bits_text(settings.stop_bits));
}

int no_progress_limit_ms(const SerialSettings &settings)
{
    // Start bit, data bits, parity bit and stop bits, in half bits so that 1.5 stays whole.
    int half_bits = 2 * (1 + settings.data_bits) + (settings.parity == SerialParity::None ? 0 : 2);
    // 5M1.5 adds up to 12 + 2 + 3 = 17 half bits, that is 8.5 bits per character.
    switch (settings.stop_bits) {
    case SerialStopBits::One: half_bits += 2; break;
    case SerialStopBits::OneAndHalf: half_bits += 3; break;
    case SerialStopBits::Two: half_bits += 4; break;
    }
    // Keeps a rate of zero or less from dividing by zero.
    const qint64 baud = qMax<qint64>(1, settings.baud_rate);
    // Rounded up to whole milliseconds. 8N1 has 20 half bits: 9600 baud gives 67 ms, which the
    // minimum raises to 2000, while 300 baud gives 2134 ms.
    const qint64 ms = (64 * 1000 * static_cast<qint64>(half_bits) + 2 * baud - 1) / (2 * baud);
    return static_cast<int>(std::min<qint64>(std::max<qint64>(2000, ms), INT_MAX));
}

} // namespace serial
