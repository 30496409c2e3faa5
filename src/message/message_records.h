// The message log's kept records, stored compactly, and the log filter run over them.
#pragma once

#include "message/message_text.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <deque>
#include <memory>
#include <vector>

// Every record since the log was last emptied, oldest first. Reads hand back whole
// MessageRecords; inside, a record is 32 bytes: its time, type, source and destination are
// numbers into one table of the distinct texts (a flood repeats a handful of them), and its content
// lies in large shared blocks, as Latin-1 bytes when it is Latin-1 text and as the received bytes
// themselves for a received row (its text is made from them when it is read).
class MessageRecordList
{
public:
    MessageRecordList() = default;
    MessageRecordList(const MessageRecordList &) = delete;
    MessageRecordList &operator=(const MessageRecordList &) = delete;

    int size() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    MessageRecord at(int i) const;
    MessageRecord operator[](int i) const { return at(i); }
    MessageRecord first() const { return at(0); }
    MessageRecord last() const { return at(size() - 1); }

    // Walks the records oldest first, each read as a whole MessageRecord.
    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = MessageRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MessageRecord;
        const_iterator(const MessageRecordList *list, int i) : list_(list), i_(i) {}
        MessageRecord operator*() const { return list_->at(i_); }
        const_iterator &operator++()
        {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return i_ == other.i_; }
        bool operator!=(const const_iterator &other) const { return i_ != other.i_; }

    private:
        const MessageRecordList *list_;
        int i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // A record whose content is the text as passed.
    void append(const QString &time, const QString &type, const QString &source, const QString &destination,
                const QString &content);
    void append(const MessageRecord &record)
    {
        append(record.time, record.type, record.source, record.destination, record.content);
    }
    // A received row: its content is the bytes in display form (the HEX form when hex_form is
    // set, else UTF-8 with each invalid sequence replaced), made from the kept bytes.
    void append_received(const QString &time, const QString &type, const QString &source,
                         const QString &destination, const QByteArray &bytes, bool hex_form)
    {
        append_received(time, type, source, destination, bytes.constData(), bytes.size(), hex_form);
    }
    void append_received(const QString &time, const QString &type, const QString &source,
                         const QString &destination, const char *data, qsizetype length, bool hex_form);
    // Empties the list and lets go of all its memory.
    void clear();

    const QString &time(int i) const { return texts_[int(rows_[size_t(i)].time)]; }
    const QString &type(int i) const { return texts_[int(rows_[size_t(i)].type)]; }
    const QString &source(int i) const { return texts_[int(rows_[size_t(i)].source)]; }
    const QString &destination(int i) const { return texts_[int(rows_[size_t(i)].destination)]; }
    QString content(int i) const;
    // The received bytes of a received row; empty for every other row.
    QByteArray received_bytes(int i) const;
    // The content cell of record i under the HEX display rule. A received row whose bytes are not
    // valid UTF-8 shows, under HEX display, the HEX form of the bytes that arrived (its text form
    // has replaced them); every other row follows the rule on its content.
    QString display(int i, bool hex_display) const;
    // The text of one of the five columns (time, type, source, destination, content cell).
    QString cell_text(int i, int column, bool hex_display) const;

    // The records that pass the log filter (type rule and lower-cased search text, as
    // record_passes_filter), in order. With candidates, only those records (ascending) and the
    // ones from first_new on are looked at: narrowing a search needs no look at the rest.
    std::vector<quint32> filter(const QString &rule, const QString &all_text, const QString &search_lower,
                                const std::vector<quint32> *candidates = nullptr, int first_new = 0) const;

private:
    enum class Kind : quint8 { Latin1, Utf16, ReceivedText, ReceivedHex };
    struct Row {
        quint32 time;
        quint32 type;
        quint32 source;
        quint32 destination;
        quint32 block;
        quint32 offset;
        quint32 length;
        Kind kind;
        bool ascii; // the content bytes are all below 0x80
        bool utf8;  // the content bytes are valid UTF-8
    };

    // The number of text in the table of distinct texts; field (0 to 3: time, type, source,
    // destination) names the column, whose last text is looked at first (a stream repeats it).
    quint32 text_id(const QString &text, int field);
    Row &append_row(const QString &time, const QString &type, const QString &source, const QString &destination,
                    Kind kind, const char *data, qsizetype length, int alignment);
    const char *data_of(const Row &row) const { return blocks_[row.block].get() + row.offset; }
    bool content_contains(int i, const QString &search_lower, const QByteArray &search_latin1) const;

    QVector<QString> texts_;
    QHash<QString, quint32> text_ids_;
    qint64 last_text_ids_[4] = {-1, -1, -1, -1};
    std::deque<Row> rows_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    qsizetype block_used_ = 0;
    qsizetype block_size_ = 0;
};
