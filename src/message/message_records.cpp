// The message log's compact record list and the log filter over it.
#include "message/message_records.h"

#include "common/hex_text.h"
#include "common/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace {

// Content blocks: large enough that a flood of small rows costs one allocation per many rows,
// small enough that the last, partly used one wastes little.
constexpr qsizetype kBlockSize = qsizetype(1) << 20;

// Latin-1 characters lower-case to Latin-1 characters, one for one, as QString::toLower does.
struct Latin1Lower {
    uchar map[256];
    Latin1Lower()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = uchar(QChar(ushort(c)).toLower().unicode());
    }
};
// The table is built on the first call and shared afterwards; initialising a function-local static
// is thread-safe in C++11 and later.
const Latin1Lower &latin1_lower()
{
    static const Latin1Lower table;
    return table;
}

// Whether needle (already lower-cased Latin-1) occurs in the lower-cased form of text.
bool contains_lowered(const uchar *text, qsizetype length, const QByteArray &needle)
{
    const qsizetype m = needle.size();
    // An empty needle occurs in every text, even an empty one.
    if (m == 0)
        return true;
    if (m > length)
        return false;
    const uchar *map = latin1_lower().map;
    const auto *n = reinterpret_cast<const uchar *>(needle.constData());
    const uchar first = n[0];
    // The last start still leaves room for the whole needle: with length 5 and m 2, i stops at 3
    // and the highest index read is 4.
    for (qsizetype i = 0; i <= length - m; ++i) {
        if (map[text[i]] != first)
            continue;
        qsizetype j = 1;
        while (j < m && map[text[i + j]] == n[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool all_latin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool all_ascii(const char *data, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        // The cast matters where char is signed: byte 0x80 would otherwise be negative and pass as
        // ASCII.
        if (uchar(data[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

// Tries the column's previous text first, then the hash, and only then adds a new entry. A number
// is an index into texts_ and stays valid until clear(), since no entry is removed singly.
quint32 MessageRecordList::text_id(const QString &text, int field)
{
    qint64 &last = last_text_ids_[field];
    // -1 means that the column has had no text yet. A repeated text costs one string comparison
    // here and no hashing.
    if (last >= 0 && texts_[int(last)] == text)
        return quint32(last);
    const auto found = text_ids_.constFind(text);
    if (found != text_ids_.constEnd()) {
        last = *found;
        return *found;
    }
    const auto id = quint32(texts_.size());
    texts_.append(text);
    text_ids_.insert(texts_.constLast(), id);
    last = id;
    return id;
}

MessageRecordList::Row &MessageRecordList::append_row(const QString &time, const QString &type,
                                                      const QString &source, const QString &destination, Kind kind,
                                                      const char *data, qsizetype length, int alignment)
{
    // Rounds the start up to the alignment: with 5 bytes used, alignment 2 gives 6 and alignment 1
    // leaves 5.
    qsizetype offset = (block_used_ + alignment - 1) / alignment * alignment;
    // The emptiness test is needed for a zero-length first content: 0 + 0 > 0 is false, yet the
    // row must still name an existing block.
    if (blocks_.empty() || offset + length > block_size_) {
        // A content larger than a block gets one of its own.
        block_size_ = std::max(kBlockSize, length);
        blocks_.emplace_back(new char[size_t(block_size_)]);
        offset = 0;
    }
    // An empty content may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0)
        std::memcpy(blocks_.back().get() + offset, data, size_t(length));
    block_used_ = offset + length;
    Row row{};
    row.time = text_id(time, 0);
    row.type = text_id(type, 1);
    row.source = text_id(source, 2);
    row.destination = text_id(destination, 3);
    row.block = quint32(blocks_.size() - 1);
    row.offset = quint32(offset);
    row.length = quint32(length);
    row.kind = kind;
    // Both flags are worked out for every kind but read only for ReceivedText rows; for Utf16 rows
    // they describe the raw two-byte units, not the text. Empty content sets both.
    row.ascii = all_ascii(data, length);
    QString ignored;
    // ASCII is valid UTF-8 already, so the decoder runs only on rows with a byte of 0x80 or above.
    // The bytes are wrapped, not copied, and the decoded text is dropped.
    row.utf8 = row.ascii || message::decode_strict_utf8(QByteArray::fromRawData(data, int(length)), ignored);
    rows_.push_back(row);
    return rows_.back();
}

void MessageRecordList::append(const QString &time, const QString &type, const QString &source,
                               const QString &destination, const QString &content)
{
    // One character above 0xFF decides for the whole text: "é" is kept as one byte, while "é€"
    // takes four.
    if (all_latin1(content)) {
        const QByteArray latin1 = content.toLatin1();
        append_row(time, type, source, destination, Kind::Latin1, latin1.constData(), latin1.size(), 1);
    } else {
        // Kept as it is, so that even a lone surrogate reads back unchanged.
        append_row(time, type, source, destination, Kind::Utf16, reinterpret_cast<const char *>(content.constData()),
                   content.size() * qsizetype(sizeof(QChar)), alignof(QChar));
    }
}

void MessageRecordList::append_received(const QString &time, const QString &type, const QString &source,
                                        const QString &destination, const char *data, qsizetype length,
                                        bool hex_form)
{
    // The bytes are stored unchanged either way; hex_form only picks the kind, and with it how
    // content() builds the text.
    append_row(time, type, source, destination, hex_form ? Kind::ReceivedHex : Kind::ReceivedText, data, length, 1);
}

void MessageRecordList::clear()
{
    // Swapped out rather than cleared, so that the memory itself goes.
    std::deque<Row>().swap(rows_);
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    QVector<QString>().swap(texts_);
    QHash<QString, quint32>().swap(text_ids_);
    // Remembered numbers would otherwise index the emptied table at the next append.
    std::fill(std::begin(last_text_ids_), std::end(last_text_ids_), -1);
    block_used_ = 0;
    block_size_ = 0;
}

QByteArray MessageRecordList::received_bytes(int i) const
{
    const Row &row = rows_[size_t(i)];
    if (row.kind != Kind::ReceivedText && row.kind != Kind::ReceivedHex)
        return QByteArray();
    // A deep copy, so the result outlives a later clear().
    return QByteArray(data_of(row), int(row.length));
}

QString MessageRecordList::content(int i) const
{
    const Row &row = rows_[size_t(i)];
    const char *data = data_of(row);
    switch (row.kind) {
    case Kind::Latin1:
        return QString::fromLatin1(data, int(row.length));
    case Kind::Utf16:
        // The length is in bytes, so 6 bytes make 3 characters. The pointer is suitably aligned
        // because append() asked for QChar alignment.
        return QString(reinterpret_cast<const QChar *>(data), int(row.length / sizeof(QChar)));
    case Kind::ReceivedText:
        // ASCII reads the same as Latin-1 and as UTF-8, which spares these rows the decoder.
        if (row.ascii)
            return QString::fromLatin1(data, int(row.length));
        return common::decode_utf8_replacing(QByteArray::fromRawData(data, int(row.length)));
    case Kind::ReceivedHex:
        return common::hex_form(QByteArray::fromRawData(data, int(row.length)));
    }
    return QString();
}

QString MessageRecordList::display(int i, bool hex_display) const
{
    const Row &row = rows_[size_t(i)];
    if (hex_display && row.kind == Kind::ReceivedText && !row.utf8)
        return common::hex_form(QByteArray::fromRawData(data_of(row), int(row.length)));
    return message::content_display_form(content(i), hex_display);
}

QString MessageRecordList::cell_text(int i, int column, bool hex_display) const
{
    switch (column) {
    case 0:
        return time(i);
    case 1:
        return type(i);
    case 2:
        return source(i);
    case 3:
        return destination(i);
    // Column 4, and any number outside 0 to 3, gives the content cell.
    default:
        return display(i, hex_display);
    }
}

MessageRecord MessageRecordList::at(int i) const
{
    return MessageRecord{time(i), type(i), source(i), destination(i), content(i)};
}

// Searches the content, not the displayed cell, so the HEX display setting has no effect. Both
// search arguments are the same lower-cased text; search_latin1 is null when it has a character
// above 0xFF.
bool MessageRecordList::content_contains(int i, const QString &search_lower, const QByteArray &search_latin1) const
{
    const Row &row = rows_[size_t(i)];
    const char *data = data_of(row);
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    switch (row.kind) {
    case Kind::Latin1:
        // Lower-cased Latin-1 text holds only Latin-1 characters.
        return !search_latin1.isNull() && contains_lowered(bytes, row.length, search_latin1);
    case Kind::ReceivedText:
        if (row.ascii)
            return !search_latin1.isNull() && contains_lowered(bytes, row.length, search_latin1);
        // Bytes above 0x7F must be decoded before they can be lower-cased, so this row takes the
        // slower path at the end.
        break;
    case Kind::ReceivedHex: {
        // The HEX form lower-cased is digits, a to f and spaces only.
        if (search_latin1.isNull())
            return false;
        // Any other character rules out a match before the form is built.
        for (const char c : search_latin1) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ' '))
                return false;
        }
        static const char digits[] = "0123456789abcdef";
        QByteArray form;
        // Two digits a byte and a space between bytes: 3 bytes give 8 characters, as in "0a ff
        // 41". No bytes must give 0, not -1.
        form.resize(row.length > 0 ? int(row.length) * 3 - 1 : 0);
        char *out = form.data();
        for (quint32 k = 0; k < row.length; ++k) {
            if (k > 0)
                *out++ = ' ';
            *out++ = digits[bytes[k] >> 4];
            *out++ = digits[bytes[k] & 0x0F];
        }
        return contains_lowered(reinterpret_cast<const uchar *>(form.constData()), form.size(), search_latin1);
    }
    case Kind::Utf16:
        break;
    }
    return content(i).toLower().contains(search_lower);
}

std::vector<quint32> MessageRecordList::filter(const QString &rule, const QString &all_text,
                                               const QString &search_lower, const std::vector<quint32> *candidates,
                                               int first_new) const
{
    // Each distinct text is tested once: against the type rule, and for the search text.
    std::vector<qint8> type_passes(size_t(texts_.size()), -1);
    // -1 is untested, 0 fails, 1 passes. Both vectors are indexed by text number, so thousands of
    // rows with one type run the rule once.
    std::vector<qint8> text_matches(size_t(texts_.size()), -1);
    const auto type_ok = [&](quint32 id) {
        qint8 &known = type_passes[id];
        if (known < 0) {
            // Only the type is filled in, so the remembered answer holds for every row of that
            // type only while the rule looks at nothing else.
            const MessageRecord probe{QString(), texts_[int(id)], QString(), QString(), QString()};
            known = message::record_passes_type_rule(probe, rule, all_text) ? 1 : 0;
        }
        return known == 1;
    };
    const auto text_ok = [&](quint32 id) {
        qint8 &known = text_matches[id];
        if (known < 0)
            known = texts_[int(id)].toLower().contains(search_lower) ? 1 : 0;
        return known == 1;
    };
    QByteArray search_latin1;
    if (all_latin1(search_lower))
        search_latin1 = search_lower.toLatin1();
    const bool searching = !search_lower.isEmpty();

    const auto passes = [&](quint32 i) {
        const Row &row = rows_[i];
        if (!type_ok(row.type))
            return false;
        if (!searching)
            return true;
        // The remembered column answers come first; the content is scanned only when none of the
        // four matches.
        return text_ok(row.time) || text_ok(row.type) || text_ok(row.source) || text_ok(row.destination) ||
               content_contains(int(i), search_lower, search_latin1);
    };

    std::vector<quint32> out;
    if (candidates) {
        out.reserve(candidates->size());
        for (const quint32 i : *candidates) {
            // Drops numbers past the end of the list and leaves those from first_new on to the
            // loop below, so none is listed twice. With candidates 2, 5, 9, first_new 8 and 10
            // rows, this tests 2 and 5, and the loop tests 8 and 9.
            if (i < rows_.size() && int(i) < first_new && passes(i))
                out.push_back(i);
        }
    } else {
        // Without candidates every row is tested, whatever first_new was passed.
        first_new = 0;
    }
    // A negative first_new would turn into a huge unsigned start and skip every row; as 0 it tests
    // them all.
    for (auto i = quint32(std::max(0, first_new)); i < rows_.size(); ++i) {
        if (passes(i))
            out.push_back(i);
    }
    return out;
}
