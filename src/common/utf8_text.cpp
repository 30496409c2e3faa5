// Received bytes decoded as UTF-8, each invalid sequence one U+FFFD.
#include "common/utf8_text.h"

namespace common {

namespace {

// The length of the sequence that lead byte b starts (0 for a byte that starts none) and the
// allowed range of its second byte; later bytes are always 0x80 to 0xBF.
int sequence_length(unsigned char b, unsigned char &low, unsigned char &high)
{
    low = 0x80;
    high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F; // no surrogates
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

QString decode_utf8_replacing(const QByteArray &bytes)
{
    // Qt's decoder gives the same text for valid input, the common case, except that it drops a
    // leading byte order mark; it marks every invalid sequence with at least one U+FFFD, so
    // without one there is nothing to redo.
    if (!bytes.startsWith("\xef\xbb\xbf")) {
        QString quick = QString::fromUtf8(bytes.constData(), bytes.size());
        if (!quick.contains(QChar(QChar::ReplacementCharacter)))
            return quick;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    QString out;
    out.reserve(n);
    int i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += QChar(b);
            ++i;
            continue;
        }
        unsigned char low;
        unsigned char high;
        const int length = sequence_length(b, low, high);
        if (length == 0) {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        uint cp = b & (0xFF >> (length + 1));
        int k = 1;
        for (; k < length && i + k < n; ++k) {
            const unsigned char c = p[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k < length) {
            // The well-formed start read so far is one invalid sequence; the byte that broke it
            // is looked at anew.
            out += QChar(QChar::ReplacementCharacter);
            i += k;
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(cp);
        }
        i += length;
    }
    return out;
}

} // namespace common
